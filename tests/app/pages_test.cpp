// The pages: their pure layout and caption rules, and what they draw and send
// when driven through a real editor on the simulated unit.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/block_panel.hpp"
#include "app/controls/controls.hpp"
#include "app/pages/page_logic.hpp"
#include "midi/thru.hpp"
#include "params/effect_slots.hpp"
#include "params/sysex.hpp"
#include "params/values.hpp"
#include "ui_harness.hpp"

using ui_test::Bytes;
using ui_test::HarnessOptions;
using ui_test::UiHarness;

namespace {

const params::ParamMap& map() {
    static const params::ParamMap loaded = params::load_param_map();
    return loaded;
}

// A drum partial parameter of a wave group ("Wave 3", "Wave Switch").
const params::Param& wave_param(const std::string& group, std::string_view prefix) {
    for (const auto& p : params::block_by_key(map(), "drumPartial").params)
        if (p.g == group && p.n.starts_with(prefix)) return p;
    ADD_FAILURE() << "no " << prefix << " in " << group;
    return params::block_by_key(map(), "drumPartial").params.front();
}

// A harness whose page is W wide: the central panel has 18-point margins, and
// the window is tall enough that the page never scrolls (no scroll bar), so
// every item can be clicked where it is drawn. With nothing clipped a page
// draws more than 64K vertices; the window's OpenGL 3 renderer splits such
// draw lists (it declares vertex offsets), so the harness declares it too.
struct PageHarness : UiHarness {
    explicit PageHarness(float w, std::optional<std::string> tab = std::nullopt)
        : UiHarness(options(w, std::move(tab))) {
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    }
    static HarnessOptions options(float w, std::optional<std::string> tab) {
        HarnessOptions o;
        o.width = w + 36.0f;
        o.height = 4000.0f;
        o.jdxi_tab = std::move(tab);
        return o;
    }
};

float width_of(const app::EditorApp::ItemRect& r) { return r.x1 - r.x0; }

// Bytes put into the unit's memory before the editor reads it.
struct UnitBytes {
    const char* area;
    size_t offset;
    Bytes data;
};

// Writes the bytes into the unit, then starts the editor afresh and lets it
// read them; the unit's log starts empty.
void start_with_unit_bytes(UiHarness& h, const std::vector<UnitBytes>& puts) {
    for (const auto& put : puts) {
        const bool written = h.unit->with_model([&](sim::UnitModel& unit) {
            auto* bytes = unit.memory().get(put.area);
            if (!bytes || put.offset + put.data.size() > bytes->size()) return false;
            std::copy(put.data.begin(), put.data.end(), bytes->begin() + std::ptrdiff_t(put.offset));
            return true;
        });
        ASSERT_TRUE(written) << put.area;
    }
    h.start();
    ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
    ASSERT_TRUE(h.settle());
    h.clear_unit_log();
}

// Types a value into a probed control's entry (double click, text, Enter).
void type_into(UiHarness& h, const std::string& key, const std::string& text) {
    const ImVec2 at = h.centre(key);
    h.double_click(at.x, at.y);
    ASSERT_TRUE(h.app().typed_entry.has_value()) << key;
    h.frames(3);  // the window opens and its field takes the keyboard
    h.type(text);
    h.frame();
    h.key(ImGuiKey_Enter, true);
    h.frame();
    h.key(ImGuiKey_Enter, false);
    h.frame();
    ASSERT_FALSE(h.app().typed_entry.has_value()) << key;
}

}  // namespace

// ---- Layout and caption rules ----

TEST(PageLogic, CardWidthsFollowThePageWidth) {
    struct Case {
        float w, part, effect;
    };
    for (auto c : {Case{1000, 209, 458}, Case{800, 200, 358}, Case{1200, 259, 558}, Case{600, 200, 320},
                   Case{300, 200, 320}}) {
        EXPECT_FLOAT_EQ(app::part_card_width(c.w), c.part) << c.w;
        EXPECT_FLOAT_EQ(app::effect_card_width(c.w), c.effect) << c.w;
    }
}

TEST(PageLogic, PartCardLabels) {
    std::vector<std::string> mixer;
    for (auto name : app::mixer_names) mixer.push_back(app::mixer_label(name));
    EXPECT_EQ(mixer, (std::vector<std::string>{"Switch", "Level", "Pan", "Delay send", "Reverb send", "Mute"}));
    EXPECT_EQ(app::zone_label("Arpeggio Switch"), "Arp");
    EXPECT_EQ(app::zone_label("Zone Octave Shift"), "Zone Oct");
    EXPECT_EQ(app::arpeggio_label("Arpeggio Grid"), "Grid");
    EXPECT_EQ(app::arpeggio_label("Style"), "Style");
    // Every name the cards show exists in block "part".
    for (const auto* names : {&app::mixer_names, &app::part_row_names})
        for (auto name : *names) EXPECT_NE(params::find_param(map(), "part", name), nullptr) << name;
}

TEST(PageLogic, FoldedPartSettingsHideOnlyTheFirstParameterOfEachName) {
    const auto hidden = app::hidden_part_params(map());
    EXPECT_EQ(hidden.size(), 12u);
    const auto groups = app::build_groups(params::block_by_key(map(), "part"),
                                          [&](const params::Param& p) { return app::is_hidden(hidden, p); }, "Part");
    std::vector<std::pair<std::string, size_t>> pans;
    for (const auto& g : groups)
        for (const auto* p : g.params)
            if (p->n == "Pan" || p->n == "Channel" || p->n == "Level") pans.emplace_back(g.name, p->o);
    // The mixer pan (offset 10), level and channel are on the cards; the receive switch "Pan" stays.
    EXPECT_EQ(pans, (std::vector<std::pair<std::string, size_t>>{{"Receive", 68}}));
}

TEST(PageLogic, DigitalCommonPanelLeavesOutPartialSwitchesAndSelects) {
    std::vector<std::string> left_out;
    for (const auto& p : params::block_by_key(map(), "snCommon").params)
        if (app::is_partial_switch_or_select(p)) left_out.push_back(p.n);
    EXPECT_EQ(left_out, (std::vector<std::string>{"Partial1 Switch", "Partial1 Select", "Partial2 Switch",
                                                  "Partial2 Select", "Partial3 Switch", "Partial3 Select"}));
    EXPECT_EQ(app::partial_switch_name(2), "Partial3 Switch");
}

TEST(PageLogic, NoteNames) {
    struct Case {
        unsigned note;
        const char* name;
    };
    for (auto c : {Case{36, "C2"}, Case{46, "A#2"}, Case{59, "B3"}, Case{72, "C5"}, Case{0, "C-1"}})
        EXPECT_EQ(params::note_name(int32_t(c.note)), c.name) << c.note;
    EXPECT_EQ(app::drum_key_header(46), "Key 46 · A#2");
    EXPECT_EQ(app::drum_key_label(36), "C2 · 36");
    EXPECT_EQ(app::drum_key_area(36), "dk36");
}

TEST(PageLogic, DrumKeyCaptions) {
    struct Case {
        const char* what;
        const char* name;
        std::vector<std::pair<int, int32_t>> waves;  // wave group 1-4 switched on, with its number
        const char* caption;
        bool lit;
    };
    const std::vector<Case> cases = {
        {"init key, waves off", "INIT PARTIAL", {}, "off", false},
        {"nameless, waves off", "", {}, "off", false},
        {"wave 3 only", "INIT PARTIAL", {{3, 512}}, "Wave 512", true},
        {"wave 3 without a number", "INIT PARTIAL", {{3, 0}}, "Wave —", true},
        {"first switched-on wave wins", "", {{2, 77}, {4, 900}}, "Wave 77", true},
        {"a name wins", "Kick 1", {{1, 12}}, "Kick 1", true},
        {"a name with waves off", "Snare", {}, "Snare", false},
    };
    for (const auto& c : cases) {
        params::ProgramImage image;
        image.areas["dk5"].assign(params::area_by_id(map(), "dk5").size, 0);
        ASSERT_TRUE(params::write_area_name(image, map(), "dk5", c.name));
        for (auto [wave, number] : c.waves) {
            const std::string group = "Wave " + std::to_string(wave);
            ASSERT_TRUE(params::write_value(image, "dk5", wave_param(group, "Wave Switch"), 1));
            ASSERT_TRUE(params::write_value(image, "dk5", wave_param(group, "Wave Number L"), number));
        }
        const auto caption = app::drum_key_caption(image, map(), "dk5");
        EXPECT_EQ(caption.text, c.caption) << c.what;
        EXPECT_EQ(caption.lit, c.lit) << c.what;
    }
    const auto unread = app::drum_key_caption(params::ProgramImage{}, map(), "dk5");
    EXPECT_EQ(unread.text, "—");
    EXPECT_FALSE(unread.lit);
}

TEST(PageLogic, DrumGroupsInOrderOfFirstAppearance) {
    EXPECT_EQ(app::drum_groups(map()),
              (std::vector<std::string>{"Partial", "Wave", "Wave 1", "Wave 2", "Wave 3", "Wave 4", "Pitch Env",
                                        "Filter (TVF)", "Amp (TVA)"}));
}

TEST(PageLogic, EffectSlotTextsAndLists) {
    struct Case {
        unsigned card;
        bool shown;
        const char* text;
    };
    for (auto c : {Case{0, false, "All 32 parameter slots"}, Case{0, true, "Hide the 32 raw slots"},
                   Case{1, false, "All 32 parameter slots"}, Case{2, false, "All 24 parameter slots"},
                   Case{3, true, "Hide the 24 raw slots"}}) {
        const char* key = app::effect_card(c.card).key;
        EXPECT_EQ(app::raw_slot_button_text(c.shown, app::slot_count(map(), key)), c.text) << key;
    }

    params::ProgramImage image;
    EXPECT_EQ(app::no_slots_note(map(), image, "efx1"), "Read the JD-Xi to see the parameters.");
    image.areas["efx1"].assign(params::area_by_id(map(), "efx1").size, 0);
    const params::Param& type = *params::find_param(map(), "efx1", "Type");
    EXPECT_EQ(params::slot_list(map(), image, "efx1"), nullptr);
    EXPECT_EQ(app::no_slots_note(map(), image, "efx1"), "No parameters for this type.");

    ASSERT_TRUE(params::write_value(image, "efx1", type, 3));  // COMPRESSOR
    const auto* slots = params::slot_list(map(), image, "efx1");
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(slots->size(), 11u);
    auto ratio = std::find_if(slots->begin(), slots->end(), [](const params::Slot& s) { return s.n == "Ratio"; });
    ASSERT_NE(ratio, slots->end());
    EXPECT_TRUE(params::slot_param(map(), "efx1", size_t(ratio - slots->begin()), &*ratio).guess);
}

// ---- PROGRAM ----

TEST(ProgramPage, PartCardsShareTheRowOrWrap) {
    struct Case {
        float w, content;
        bool one_row;
    };
    for (auto c : {Case{1000, 209, true}, Case{800, 200, false}}) {
        PageHarness h(c.w);
        h.frames(2);
        auto first = h.rect("card:Digital 1");
        auto last = h.rect("card:Drums");
        ASSERT_TRUE(first && last);
        EXPECT_FLOAT_EQ(width_of(*first), c.content + 26) << c.w;
        EXPECT_FLOAT_EQ(width_of(*last), c.content + 26) << c.w;
        EXPECT_EQ(first->y0 == last->y0, c.one_row) << c.w;
    }
}

TEST(ProgramPage, PartCardHoldsMixerPartAndZoneControls) {
    UiHarness h;
    ASSERT_TRUE(h.connect_and_read());
    h.frame();
    auto card = h.rect("card:Analog");
    ASSERT_TRUE(card);
    std::vector<std::string> keys;
    for (const auto* names : {&app::mixer_names, &app::part_row_names})
        for (auto name : *names) keys.push_back("part2:" + std::to_string(params::find_param(map(), "part", name)->o));
    keys.push_back("zone2:3");   // Arp
    keys.push_back("zone2:25");  // Zone Oct
    for (const auto& key : keys) {
        auto r = h.rect(key);
        ASSERT_TRUE(r) << key;
        EXPECT_TRUE(r->x0 >= card->x0 && r->x1 <= card->x1 && r->y0 >= card->y0 && r->y1 <= card->y1) << key;
    }
}

TEST(ProgramPage, FoldedSectionShowsTheReceivePanButNotTheMixerPan) {
    PageHarness h(1324);
    ASSERT_TRUE(h.connect_and_read());
    h.frame();
    EXPECT_FALSE(h.rect("part0:68")) << "the section starts closed";
    h.click_item("section:parts");
    h.frame();
    EXPECT_TRUE(h.app().part_settings_open);
    auto section = h.rect("section:parts");
    auto mixer_pan = h.rect("part0:10");
    auto receive_pan = h.rect("part0:68");
    ASSERT_TRUE(section && mixer_pan && receive_pan);
    // The last place each was drawn: the mixer pan only on the card above.
    EXPECT_LT(mixer_pan->y1, section->y0);
    EXPECT_GT(receive_pan->y0, section->y1);
    EXPECT_TRUE(h.rect("card:Receive"));
    EXPECT_TRUE(h.rect("card:Scale Tune"));
}

TEST(ProgramPage, ToneNameEditedOnItsPageShowsInThePartCard) {
    UiHarness h;
    ASSERT_TRUE(h.connect_and_read());
    h.frame();
    auto before = h.rect("tone:0");
    ASSERT_TRUE(before);

    h.app().tab = app::Tab::D1;
    h.frame();
    h.click_item("name:d1c");
    h.set_ctrl(true);
    h.key(ImGuiKey_A, true);
    h.frame();
    h.key(ImGuiKey_A, false);
    h.set_ctrl(false);
    h.type("WIDE");
    h.frame();
    h.key(ImGuiKey_Enter, true);
    h.frame();
    h.key(ImGuiKey_Enter, false);
    h.frame();
    ASSERT_EQ(params::area_name(h.app().session.image(), map(), "d1c"), "WIDE");

    h.app().tab = app::Tab::Program;
    h.frame();
    auto after = h.rect("tone:0");
    ASSERT_TRUE(after);
    // Four glyphs of the 13-point monospace face and 8 points either side.
    // DejaVu Sans Mono: advance 1233 of an ascent + descent of 1901 + 483 units.
    EXPECT_NEAR(width_of(*after), 4 * 1233.0f * 13.0f / 2384.0f + 16.0f, 0.01f);
    EXPECT_NE(width_of(*before), width_of(*after));
}

// ---- DIGITAL 1 and 2 ----

// A partial's dot writes its switch: a switch that was read flips, one that
// never came is turned on.
TEST(DigitalPages, PartialDotWritesThePartialsSwitch) {
    struct Case {
        const char* what;
        const char* tab;
        UnitBytes in_unit;
        std::optional<size_t> read_up_to;  // the area as read stops there
        const char* dot;
        const char* sent;
    };
    const Case cases[] = {
        // Digital 1 common at 19 01 00 00, Partial2 Switch at 0x1B.
        {"an unread switch", "D1", {"d1c", 27, {0}}, 27, "partial_dot:1",
         "F0 41 10 00 00 00 0E 12 19 01 00 1B 01 4A F7"},
        // Digital 2 common at 19 21 00 00, Partial3 Switch at 0x1D.
        {"a read switch that is on", "D2", {"d2c", 29, {1}}, std::nullopt, "partial_dot:2",
         "F0 41 10 00 00 00 0E 12 19 21 00 1D 00 29 F7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UiHarness h({.jdxi_tab = c.tab});
        ASSERT_NO_FATAL_FAILURE(start_with_unit_bytes(h, {c.in_unit}));
        if (c.read_up_to) h.app().session.sound.image_for_test().areas[c.in_unit.area].resize(*c.read_up_to);
        h.frame();
        h.click_item(c.dot);
        ASSERT_TRUE(h.settle());
        std::vector<std::string> sent;
        for (const auto& m : h.unit_received()) sent.push_back(ui_test::hex(m));
        EXPECT_EQ(sent, std::vector<std::string>{c.sent});
    }
}

TEST(DigitalPages, EachPageKeepsItsOwnPartial) {
    UiHarness h;
    ASSERT_TRUE(h.connect_and_read());
    h.app().tab = app::Tab::D1;
    h.frame();
    h.click_item("partial:2");
    EXPECT_EQ(h.app().selected_partial[0], 2u);
    h.app().tab = app::Tab::D2;
    h.frame();
    EXPECT_EQ(h.app().selected_partial[1], 0u);
    h.click_item("partial:1");
    h.app().tab = app::Tab::D1;
    h.frame();
    EXPECT_EQ(h.app().selected_partial, (std::array<unsigned, 2>{2, 1}));
    // The partial panel edits the selected partial's area: d1p2 holds the controls.
    const auto& first = params::block_by_key(map(), "snPartial").params.front();
    EXPECT_TRUE(h.rect("d1p2:" + std::to_string(first.o)));
    EXPECT_FALSE(h.rect("d1p0:" + std::to_string(first.o)));
}

// ---- DRUMS ----

TEST(DrumsPage, KeyClickSelectsAndPlaysOnTheDrumChannel) {
    UiHarness h;
    ASSERT_TRUE(h.connect_and_read());
    app::set_param(h.app(), "part3", *params::find_param(map(), "part", "Channel"), 9);  // MIDI channel 10
    ASSERT_EQ(midi::part_channel(h.app().session.image(), 3), 9);
    h.app().tab = app::Tab::Drums;
    ASSERT_TRUE(h.settle());
    h.frame();
    h.clear_unit_log();
    // Pressed in the middle of the key: velocity 40 + 87 / 2, rounded: 84.
    const ImVec2 key = h.centre("drumkey:10");
    h.move_to(key.x, key.y);
    h.frame();
    h.press();
    h.frames(10);  // held: the note sounds
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.app().selected_drum_key, 10u);
    EXPECT_EQ(h.unit_received(), (std::vector<Bytes>{{0x99, 0x2E, 0x54}}));
    h.release();
    h.frame();
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.unit_received(), (std::vector<Bytes>{{0x99, 0x2E, 0x54}, {0x89, 0x2E, 0x00}}));
    // The key's own panel follows: its name field and controls are on dk10.
    EXPECT_TRUE(h.rect("name:dk10"));
}

TEST(DrumsPage, KeyClickWhileNotConnectedOnlySelects) {
    // The unit stays plugged in and the worker connected: only the editor
    // believes it gone, so a note it played would arrive.
    UiHarness h({.jdxi_tab = "Drums"});
    ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
    h.app().session.handle(midi::NotFound{});
    h.frames(2);
    h.clear_unit_log();
    h.click_item("drumkey:36");
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.app().selected_drum_key, 36u);
    EXPECT_TRUE(h.unit_received().empty()) << ui_test::hex(h.unit_received().front());
}

TEST(DrumsPage, GroupTabsSelectTheShownGroup) {
    UiHarness h;
    ASSERT_TRUE(h.connect_and_read());
    h.app().tab = app::Tab::Drums;
    h.frame();
    // The tabs stand in the order of the groups, line by line.
    const auto groups = app::drum_groups(map());
    for (size_t i = 1; i < groups.size(); ++i) {
        auto a = h.rect("group:" + groups[i - 1]);
        auto b = h.rect("group:" + groups[i]);
        ASSERT_TRUE(a && b) << groups[i];
        EXPECT_TRUE(b->y0 > a->y0 || (b->y0 == a->y0 && b->x0 > a->x1)) << groups[i];
    }
    EXPECT_TRUE(h.rect("card:Partial"));
    EXPECT_FALSE(h.rect("card:Pitch Env"));
    h.click_item("group:Pitch Env");
    h.frame();
    EXPECT_EQ(h.app().selected_drum_group, 6u);
    EXPECT_TRUE(h.rect("card:Pitch Env"));
    EXPECT_FALSE(h.rect("card:Partial"));
    // Another key keeps the group.
    h.click_item("drumkey:3");
    h.frame();
    EXPECT_TRUE(h.rect("card:Pitch Env"));
    EXPECT_TRUE(h.rect("dk3:153"));  // Time 1
}

// ---- EFFECTS and SYSTEM ----

TEST(EffectsPage, SlotsFollowTheEffectType) {
    UiHarness h;
    ASSERT_TRUE(h.connect_and_read());
    h.app().tab = app::Tab::Effects;
    const params::Param& type = *params::find_param(map(), "efx1", "Type");
    auto slot_drawn = [&](size_t i) { return h.rect("efx1:" + std::to_string(17 + 4 * i)).has_value(); };

    app::set_param(h.app(), "efx1", type, 0);  // THRU
    h.frame();
    EXPECT_FALSE(slot_drawn(0));
    app::set_param(h.app(), "efx1", type, 3);  // COMPRESSOR
    h.frame();
    for (size_t i = 0; i < 11; ++i) EXPECT_TRUE(slot_drawn(i)) << i;
    EXPECT_FALSE(slot_drawn(11));
    // Delay has one list for every type.
    EXPECT_TRUE(h.rect("delay:4"));
}

TEST(EffectsPage, RawSlotButtonShowsAndHidesEveryRawSlot) {
    PageHarness h(1324);
    ASSERT_TRUE(h.connect_and_read());
    h.app().tab = app::Tab::Effects;
    h.frame();
    const std::string last_raw = "delay:" + std::to_string(4 + 4 * 23);
    EXPECT_FALSE(h.rect(last_raw));
    h.click_item("raw:2");
    h.frame();
    EXPECT_EQ(h.app().raw_slots, (std::array<bool, 4>{false, false, true, false}));
    EXPECT_TRUE(h.rect(last_raw));
    h.click_item("raw:2");
    h.frame();
    EXPECT_FALSE(h.app().raw_slots[2]);
    EXPECT_FALSE(h.rect(last_raw));
}

TEST(EffectsPage, CardsStandTwoByTwoOrAlone) {
    struct Case {
        float w, content;
        bool pairs;
    };
    for (auto c : {Case{1200, 558, true}, Case{600, 320, false}}) {
        PageHarness h(c.w, "Effects");
        h.frames(2);
        auto e1 = h.rect("card:Effect 1");
        auto e2 = h.rect("card:Effect 2");
        auto delay = h.rect("card:Delay");
        ASSERT_TRUE(e1 && e2 && delay);
        EXPECT_FLOAT_EQ(width_of(*e1), c.content + 26) << c.w;
        EXPECT_EQ(e2->y0 == e1->y0, c.pairs) << c.w;
        EXPECT_GT(delay->y0, e1->y1) << "Delay starts the second row";
        EXPECT_EQ(delay->x0, e1->x0);
    }
}

TEST(SystemPage, ShowsEverySystemCommonControl) {
    UiHarness h({.jdxi_tab = "System"});
    ASSERT_TRUE(h.connect_and_read());
    auto card = h.rect("card:System common");
    ASSERT_TRUE(card);
    EXPECT_FLOAT_EQ(width_of(*card), 620 + 26);
    for (const auto& p : params::block_by_key(map(), "sysCommon").params)
        EXPECT_TRUE(h.rect("sys:" + std::to_string(p.o))) << p.n;
}

// A value typed into a control on a page: the one DT1 that reaches the unit,
// its address and its bytes as the unit's documentation gives them.
TEST(PageEdits, ATypedValueReachesTheUnitAtItsAddress) {
    struct Case {
        const char* what;
        const char* tab;
        std::vector<UnitBytes> in_unit;
        const char* control;
        const char* typed;
        const char* sent;
    };
    const Case cases[] = {
        // Effect 1 (18 00 02 00) as COMPRESSOR, its first slot (Threshold) at
        // 100: 0x11, four nibbles of the value + 32768 (100 is 08 00 06 04).
        // 101 is 32869, 0x8065.
        {"an effect slot", "Effects", {{"efx1", 0, {3}}, {"efx1", 17, {0x08, 0x00, 0x06, 0x04}}}, "efx1:17", "101",
         "F0 41 10 00 00 00 0E 12 18 00 02 11 08 00 06 05 42 F7"},
        // Drum key 36 (19 70 2E 00), Level at 0x0E: 90 to 91.
        {"a drum key", "Drums", {{"dk0", 14, {90}}}, "dk0:14", "91", "F0 41 10 00 00 00 0E 12 19 70 2E 0E 5B 60 F7"},
        // System Common (02 00 00 00), Master Level at 0x05: 100 to 101.
        {"a system setting", "System", {{"sys", 5, {100}}}, "sys:5", "101",
         "F0 41 10 00 00 00 0E 12 02 00 00 05 65 14 F7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PageHarness h(1324, c.tab);
        ASSERT_NO_FATAL_FAILURE(start_with_unit_bytes(h, c.in_unit));
        h.frames(2);
        ASSERT_NO_FATAL_FAILURE(type_into(h, c.control, c.typed));
        ASSERT_TRUE(h.settle());
        std::vector<std::string> sent;
        for (const auto& m : h.unit_received()) sent.push_back(ui_test::hex(m));
        EXPECT_EQ(sent, std::vector<std::string>{c.sent});
    }
}

namespace {
// Wheel steps over the page's right margin (no control there) until the page
// stops moving: the page is then scrolled to its bottom.
void scroll_page_to_bottom(UiHarness& h) {
    const auto page = h.app().central_rect;
    h.move_to(page.x1 - 24.0f, (page.y0 + page.y1) / 2.0f);
    h.frame();
    for (int i = 0; i < 40; ++i) {
        h.wheel(-5.0f);
        h.frame();
    }
}
}  // namespace

// The key pad keeps an octave (12 keys) per row at every window width.
TEST(DrumsPage, TwelveKeysPerRowAtEveryWidth) {
    for (float width : {1000.0f, 1360.0f, 1920.0f}) {
        UiHarness h({.jdxi_tab = "Drums", .width = width, .height = 880.0f});
        ASSERT_TRUE(h.connect_and_read());
        const auto first = h.rect("drumkey:0");
        ASSERT_TRUE(first) << width;
        for (unsigned i = 0; i < app::drum_key_count; ++i) {
            const auto key = h.rect("drumkey:" + std::to_string(i));
            ASSERT_TRUE(key) << width << " key " << i;
            const auto row_start = h.rect("drumkey:" + std::to_string(i - i % 12));
            EXPECT_EQ(key->y0, row_start->y0) << width << " key " << i;  // same row as its octave's C
            if (i % 12 == 0) {
                EXPECT_EQ(key->x0, first->x0) << width << " key " << i;
            }
            EXPECT_LE(key->x1, width) << width << " key " << i;
        }
        EXPECT_GT(h.rect("drumkey:12")->y0, first->y1) << width;
    }
}

// Scrolled to the bottom, choosing a shorter group does not move the group
// tabs from under the pointer.
TEST(DrumsPage, GroupTabsStayInPlaceWhenTheGroupChanges) {
    UiHarness h({.jdxi_tab = "Drums"});
    ASSERT_TRUE(h.connect_and_read());
    const auto groups = app::drum_groups(map());
    // Every group once, so the page has met its tallest panel.
    for (const auto& g : groups) h.click_item("group:" + g);
    scroll_page_to_bottom(h);
    const auto before = h.rect("group:" + groups.front());
    ASSERT_TRUE(before);
    for (const auto& g : groups) {
        h.click_item("group:" + g);
        h.frame();
        const auto now = h.rect("group:" + groups.front());
        ASSERT_TRUE(now) << g;
        EXPECT_EQ(now->y0, before->y0) << "after choosing " << g;
    }
}

// Scrolled past the partial tabs, a bar pinned to the page's top says whose
// cards these are; scrolled back, it goes.
TEST(DigitalPages, APinnedBarNamesThePartialOnceItsTabsScrollAway) {
    UiHarness h({.jdxi_tab = "D1"});
    ASSERT_TRUE(h.connect_and_read());
    EXPECT_FALSE(h.rect("pinned"));
    h.click_item("partial:1");
    scroll_page_to_bottom(h);
    const auto bar = h.rect("pinned");
    ASSERT_TRUE(bar);
    EXPECT_NEAR(bar->y0, h.app().central_rect.y0, 20.0f);
    for (int i = 0; i < 40; ++i) {
        h.move_to(h.app().central_rect.x1 - 24.0f, (h.app().central_rect.y0 + h.app().central_rect.y1) / 2.0f);
        h.wheel(5.0f);
        h.frame();
    }
    EXPECT_FALSE(h.rect("pinned"));
    // The dot that switches a partial sits inside its tab.
    for (unsigned k = 0; k < 3; ++k) {
        const auto tab = h.rect("partial:" + std::to_string(k));
        const auto dot = h.rect("partial_dot:" + std::to_string(k));
        ASSERT_TRUE(tab && dot) << k;
        EXPECT_TRUE(dot->x0 >= tab->x0 && dot->x1 <= tab->x1 && dot->y0 >= tab->y0 && dot->y1 <= tab->y1) << k;
    }
}
