// The bottom bar: the keyboard's keys and what they send, the part and thru
// routing, the thru menu and light, the octave, the audio controls and the meter.
#include "app/bottom_bar.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "app/computer_keys.hpp"
#include "midi/thru.hpp"
#include "params/values.hpp"
#include "ui_harness.hpp"

using ui_test::Bytes;
using ui_test::UiHarness;

namespace {

std::pair<int, int> note_span(const app::KeyboardKeys& keys) {
    auto [lo, hi] = std::minmax_element(keys.begin(), keys.end(),
                                        [](const auto& a, const auto& b) { return a.note < b.note; });
    return {lo->note, hi->note};
}


// The keys as drawn in the last frame.
app::KeyboardKeys keys_of(UiHarness& h) {
    auto r = h.rect("keyboard");
    EXPECT_TRUE(r.has_value());
    if (!r) return {};
    return app::keyboard_keys(r->x0, r->y0, r->x1 - r->x0, h.app().octave);
}

ImVec2 key_centre(const app::KeyboardKeys& keys, uint8_t note) {
    for (auto& k : keys)
        if (k.note == note) return ImVec2((k.x0 + k.x1) / 2, k.black ? k.y0 + 20 : k.y1 - 10);
    ADD_FAILURE() << "no key for note " << int(note);
    return ImVec2(-1000, -1000);
}

// The characters of the last frame's draw lists, read back from the texture
// coordinates of their glyphs (in draw order; spaces draw nothing and are left
// out, and so is anything but ASCII).
std::string drawn_glyphs() {
    std::map<std::array<float, 4>, char> glyphs;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible && g.Codepoint < 0x80) glyphs.emplace(std::array{g.U0, g.V0, g.U1, g.V1}, char(g.Codepoint));
    std::string text;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
        // A glyph is a quad: top left, top right, bottom right, bottom left.
        for (int i = 0; i + 3 < v.Size; ++i) {
            auto found = glyphs.find({v[i].uv.x, v[i].uv.y, v[i + 2].uv.x, v[i + 2].uv.y});
            if (found == glyphs.end()) continue;
            text += found->second;
            i += 3;
        }
    }
    return text;
}

std::string without_spaces(std::string text) {
    std::erase(text, ' ');
    return text;
}

}  // namespace

TEST(Keyboard, OctaveSetsTheSpanOfTwentyFiveKeys) {
    struct Case {
        int octave, lowest, highest;
    };
    for (Case c : {Case{0, 12, 36}, Case{4, 60, 84}, Case{7, 96, 120}}) {
        auto keys = app::keyboard_keys(0, 0, 600, c.octave);
        EXPECT_EQ(note_span(keys), std::make_pair(c.lowest, c.highest)) << "octave " << c.octave;
        EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](auto& k) { return k.black; }), 10);
    }
}

TEST(Keyboard, BlackKeyWinsOverTheTwoWhiteKeysBelowIt) {
    auto keys = app::keyboard_keys(100, 10, 600, 4);
    const float w = 40;  // 600 / 15
    EXPECT_EQ(app::key_at(keys, 100 + w, 10 + 20), 61);       // C# over the C-D boundary
    EXPECT_EQ(app::key_at(keys, 100 + w - 5, 10 + 20), 61);   // over C, still C#
    EXPECT_EQ(app::key_at(keys, 100 + w - 5, 10 + 50), 60);   // below the black key: C
    EXPECT_EQ(app::key_at(keys, 100 + 14 * w + 20, 10 + 60), 84);
    EXPECT_EQ(app::key_at(keys, 100 + 15 * w + 2, 10 + 60), std::nullopt);
    EXPECT_EQ(app::key_at(keys, 150, 10 + 67), std::nullopt);
}

TEST(Keyboard, WidthStaysBetweenItsLimits) {
    EXPECT_FLOAT_EQ(app::keyboard_width(659, 360), 300);
    EXPECT_FLOAT_EQ(app::keyboard_width(800, 360), 440);
    EXPECT_FLOAT_EQ(app::keyboard_width(1121, 360), 760);
    // In the window: a narrow one keeps 300, a wide one 760.
    for (auto [window, expected] : {std::pair{900.0f, 300.0f}, std::pair{2400.0f, 760.0f}}) {
        ui_test::HarnessOptions options;
        options.width = window;
        UiHarness h(options);
        h.frames(4);
        auto r = h.rect("keyboard");
        ASSERT_TRUE(r.has_value());
        EXPECT_FLOAT_EQ(r->x1 - r->x0, expected) << "window " << window;
        EXPECT_FLOAT_EQ(r->y1 - r->y0, 66.0f);
    }
}

TEST(Keyboard, MeterAndScopeStayInsideTheWindowAtItsStartSize) {
    UiHarness h;
    h.frames(4);
    for (const char* key : {"keyboard", "monitor", "outdev", "scope", "meter", "thru_light"}) {
        auto r = h.rect(key);
        ASSERT_TRUE(r.has_value()) << key;
        EXPECT_LE(r->x1, 1360.0f - 16.0f) << key;
    }
}

TEST(Octave, ButtonsStepWithinZeroToSeven) {
    UiHarness h;
    h.frames(4);
    h.app().octave = 0;
    h.frame();
    h.click_item("oct-");
    EXPECT_EQ(h.app().octave, 0);
    h.click_item("oct+");
    EXPECT_EQ(h.app().octave, 1);
    h.app().octave = 7;
    h.frame();
    h.click_item("oct+");
    EXPECT_EQ(h.app().octave, 7);
    h.click_item("oct-");
    EXPECT_EQ(h.app().octave, 6);
}

class PlayedKeyboard : public ui_test::PlayingAnalog {};

TEST_F(PlayedKeyboard, DraggingIsLegatoAndLeavingTheKeysEndsTheNote) {
    auto keys = keys_of(h);
    ImVec2 c = key_centre(keys, 60), d = key_centre(keys, 62);
    auto r = *h.rect("keyboard");
    h.move_to(c.x, c.y);
    h.frame();
    h.press();
    h.frame();
    EXPECT_TRUE(h.app().key_down);
    h.move_to(d.x, d.y);
    h.frame();
    EXPECT_EQ(h.app().key_note, 62);
    h.move_to(d.x, r.y0 - 40);  // above the keyboard, button still down
    h.frame();
    h.release();
    h.frame();
    ASSERT_TRUE(h.settle());
    EXPECT_FALSE(h.app().key_down);
    EXPECT_EQ(h.notes_received(), (std::vector<Bytes>{on(60), off(60), on(62), off(62)}));
}

TEST_F(PlayedKeyboard, ReleasingOverTheKeyEndsTheNoteOnce) {
    auto keys = keys_of(h);
    auto r = *h.rect("keyboard");
    // The C-D boundary in the black key's height: C#.
    ImVec2 cs(keys[1].x0, r.y0 + 20);
    h.click(cs.x, cs.y);
    h.frames(3);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.notes_received(), (std::vector<Bytes>{on(61), off(61)}));
}

TEST_F(PlayedKeyboard, NothingIsSentWhenNotConnected) {
    h.app().session.handle(midi::NotFound{});
    auto keys = keys_of(h);
    ImVec2 c = key_centre(keys, 60);
    h.move_to(c.x, c.y);
    h.frame();
    h.press();
    h.frame();
    EXPECT_TRUE(h.app().key_down);  // the key still lights up
    h.release();
    h.frame();
    ASSERT_TRUE(h.settle());
    EXPECT_TRUE(h.notes_received().empty());
}

TEST(ThruRouting, ChannelFollowsThePartOnlyWhenToPartIsOn) {
    UiHarness h;
    // Channels other than the parts' defaults (0, 1, 2, 9): they must come
    // from what was read.
    const int channels[] = {12, 7, 4, 14};
    ASSERT_TRUE(h.unit->with_model([&](sim::UnitModel& unit) {
        const auto* p = params::find_param(*h.app().session.params, "part", "Channel");
        for (unsigned part = 0; part < 4; ++part)
            if (!p || !params::write_value(unit.memory(), "part" + std::to_string(part), *p, channels[part]))
                return false;
        return true;
    }));
    h.start();
    ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
    auto& app = h.app();
    const char* parts[] = {"part:D1", "part:D2", "part:AN", "part:DR"};
    for (unsigned p = 0; p < 4; ++p) {
        h.click_item(parts[p]);
        ASSERT_EQ(app.part, p);
        EXPECT_EQ(int(app.session.midi.thru_channel()), channels[p]) << parts[p];
    }
    h.click_item("to_part");
    ASSERT_FALSE(app.thru_to_part);
    for (unsigned p = 0; p < 4; ++p) {
        h.click_item(parts[p]);
        EXPECT_EQ(app.session.midi.thru_channel(), midi::keep_channel) << parts[p];
    }
    // Back on: a change of part reaches the channel on the next frame.
    h.click_item("to_part");
    app.part = 1;
    h.frame();
    EXPECT_EQ(int(app.session.midi.thru_channel()), channels[1]);
    app.part = 3;
    h.frame();
    EXPECT_EQ(int(app.session.midi.thru_channel()), channels[3]);
}

TEST(ThruMenu, ListsPortsWhenOpenedAndMarksAStoredPortThatIsAbsent) {
    UiHarness h;
    h.app().thru_port = "Keys";
    h.restart();  // restarts with the stored port
    auto pads = h.midi->add_source("Pads");  // plugged in after start-up
    h.frames(4);
    EXPECT_TRUE(h.app().midi_in_ports.empty());
    h.click_item("thru");
    h.frame();
    EXPECT_EQ(h.app().midi_in_ports, std::vector<std::string>{"Pads"});
    EXPECT_TRUE(h.rect("thru:Off").has_value());
    EXPECT_TRUE(h.rect("thru:Pads").has_value());
    EXPECT_TRUE(h.rect("thru:Keys (not connected)").has_value());
    EXPECT_FALSE(h.rect("thru:Pads (not connected)").has_value());
    // Off empties the choice and turns thru off.
    h.click_item("thru:Off");
    EXPECT_EQ(h.app().thru_port, "");
    h.frame();
    EXPECT_FALSE(h.rect("thru:Keys (not connected)").has_value());
}

TEST(ThruMenu, ChosenPortPlaysThePartAndLightsTheLight) {
    UiHarness h;
    ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
    auto keys = h.midi->add_source("Keys");
    auto& app = h.app();
    h.click_item("part:DR");
    h.click_item("thru");
    h.frame();
    h.click_item("thru:Keys");
    EXPECT_EQ(app.thru_port, "Keys");
    ASSERT_TRUE(h.run_until([&] { return app.session.midi.thru_port_name() == "Keys"; }));
    h.frame();
    EXPECT_FALSE(app.thru_seen_at.has_value());
    h.clear_unit_log();

    const Bytes note_on{0x90, 64, 90};
    keys->emit(note_on);
    // Thru wakes no one: the window learns of it when it asks (an idle
    // window builds no frame without news).
    h.midi->flush();
    EXPECT_TRUE(app.has_news());
    ASSERT_TRUE(h.run_until([&] { return app.thru_seen_at.has_value(); }));
    EXPECT_FALSE(app.has_news());
    EXPECT_EQ(app.thru_seen, 1u);
    EXPECT_LE(app.next_frame_ms(), 60);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.notes_received(), (std::vector<Bytes>{{uint8_t(0x90 | h.unit_part_channel(3)), 64, 90}}));
}

TEST(ThruLight, FourColours) {
    using std::chrono::milliseconds;
    struct Case {
        bool chosen, open;
        std::optional<milliseconds> since;
        uint32_t colour;
    };
    for (Case c : {Case{false, false, std::nullopt, 0x3E372C}, Case{false, true, milliseconds(5), 0x3E372C},
                   Case{true, false, milliseconds(5), 0xFF7869}, Case{true, true, milliseconds(119), 0xFF5C4D},
                   Case{true, true, milliseconds(120), 0xA89C86}, Case{true, true, std::nullopt, 0xA89C86}}) {
        EXPECT_EQ(app::thru_light_colour(c.chosen, c.open, c.since).hex, c.colour)
            << c.chosen << c.open << (c.since ? c.since->count() : -1);
    }
}

TEST(Meter, BarHeightAndColourFollowTheLevel) {
    struct Case {
        float level, fraction;
        uint32_t colour;
    };
    // 0.25 is about -12.04 dB; 0.5 about -6 dB.
    for (Case c : {Case{1.0f, 1.0f, 0xFF5C4D}, Case{0.95f, 0.9907f, 0xFF5C4D}, Case{0.5f, 0.8746f, 0xE9C24A},
                   Case{0.25f, 0.7492f, 0x78D696}, Case{0.001f, 0.0f, 0x78D696}, Case{0.0f, 0.0f, 0x78D696}}) {
        auto bar = app::meter_bar(c.level);
        EXPECT_NEAR(bar.fraction, c.fraction, 0.001) << c.level;
        EXPECT_EQ(bar.colour.hex, c.colour) << c.level;
    }
    EXPECT_FLOAT_EQ(app::meter_decay(1.0f, 0.0f), 0.86f);
    EXPECT_FLOAT_EQ(app::meter_decay(0.1f, 0.5f), 0.5f);
}

class Monitoring : public ::testing::Test {
protected:
    void SetUp() override {
        h.audio->add_device({"Headphones", 48000.0, 0, 2});
        h.start();  // lists the outputs again
        ASSERT_TRUE(h.run_until([&] { return !h.app().outputs_pending; }));
        ASSERT_EQ(h.app().outputs, (std::vector<std::string>{"Speakers", "JD-Xi", "Headphones"}));
        h.frames(4);
        h.click_item("monitor");
        ASSERT_TRUE(h.app().mon_on);
        ASSERT_TRUE(h.run_until([&] { return h.app().session.monitor.monitor.has_value(); })) << h.app().session.monitor.error.value_or("");
        h.frame();
    }
    std::string status() { return h.app().session.monitor.monitor ? h.app().session.monitor.monitor->status() : ""; }
    UiHarness h;
};

TEST_F(Monitoring, ChoosingTheShownOutputKeepsTheMonitorAnotherRestartsIt) {
    EXPECT_EQ(status(), "JD-Xi in, 48000 Hz, 2 ch -> 44100 Hz -> Speakers");
    ASSERT_TRUE(h.rect("audio_label").has_value());
    h.click_item("outdev");
    h.frame();
    h.click_item("outdev:Speakers");
    EXPECT_FALSE(h.app().session.monitor.opening.has_value());
    EXPECT_EQ(h.audio->streams().size(), 2u);

    h.click_item("outdev");
    h.frame();
    h.click_item("outdev:Headphones");
    EXPECT_EQ(h.app().out_dev, "Headphones");
    ASSERT_TRUE(h.run_until([&] { return status() == "JD-Xi in, 48000 Hz, 2 ch -> Headphones"; }));
}

TEST_F(Monitoring, MeterTakesThePeaksAndDecays) {
    h.audio->set_signal("JD-Xi", [](uint64_t, uint32_t channel) { return channel == 0 ? 1.0f : 0.25f; });
    h.audio->pump_input("JD-Xi", 256);
    h.frame();
    EXPECT_FLOAT_EQ(h.app().meter[0], 1.0f);
    EXPECT_FLOAT_EQ(h.app().meter[1], 0.25f);
    h.frame();
    EXPECT_FLOAT_EQ(h.app().meter[0], 0.86f);
    h.click_item("monitor");  // off: no more peaks, the meter keeps decaying
    EXPECT_FALSE(h.app().session.monitor.monitor.has_value());
    EXPECT_LT(h.app().meter[0], 0.86f * 0.86f);
}

TEST_F(Monitoring, VolumeSetsTheRunningMonitorsGain) {
    auto r = *h.rect("vol");
    // The slider's right end: the largest gain.
    h.drag(r.x0 + 5, (r.y0 + r.y1) / 2, r.x1 + 200, (r.y0 + r.y1) / 2);
    EXPECT_FLOAT_EQ(h.app().gain, 1.5f);
    h.audio->set_signal("JD-Xi", [](uint64_t, uint32_t) { return 0.5f; });
    for (int i = 0; i < 8; ++i) h.audio->pump_input("JD-Xi", 256);
    auto played = h.audio->pump_output("Speakers", 64);
    ASSERT_FALSE(played.empty());
    EXPECT_NEAR(played.back(), 0.75f, 1e-4);
}

// The monitor's hover text and its opening note speak of this computer, not
// of another platform or its permission dialog.
TEST(MonitorTexts, NameNoOtherPlatform) {
    UiHarness h;
    h.frames(2);
    // The pointer follows the checkbox while the bar fills in its lists.
    ASSERT_TRUE(h.run_until([&] {
        const ImVec2 monitor = h.centre("monitor");
        h.move_to(monitor.x, monitor.y);
        return drawn_glyphs().find("PlaytheJD-Xi") != std::string::npos;
    }));
    EXPECT_NE(drawn_glyphs().find(without_spaces("Play the JD-Xi's USB audio on this computer")), std::string::npos)
        << drawn_glyphs();
    h.click_item("monitor");
    std::string shown;
    ASSERT_TRUE(h.run_until([&] {
        shown += drawn_glyphs();
        return h.app().session.monitor.monitor.has_value();
    }));
    EXPECT_EQ(shown.find("Mac"), std::string::npos) << shown;
}

// Opening a part's page chooses its part for the keyboards, unless the
// "← page" box is off; the other pages leave the part alone.
TEST(PartFollowsPage, APartsPageChoosesItsPartWhileTheBoxIsOn) {
    ui_test::HarnessOptions options;
    options.unit_present = false;
    UiHarness h(options);
    auto& app = h.app();
    h.frame();
    struct Step {
        const char* click;  // a tab, or the box
        unsigned part;      // the part chosen afterwards
    };
    const Step steps[] = {
        {"tab:D2", 1}, {"tab:Effects", 1}, {"tab:Drums", 3}, {"tab:Program", 3},
        {"follow_page", 3}, {"tab:D1", 3},  // box off: the part stays
        {"follow_page", 3}, {"tab:Analog", 2},
    };
    for (const auto& step : steps) {
        h.click_item(step.click);
        h.frame();
        EXPECT_EQ(app.part, step.part) << "after " << step.click;
    }
    EXPECT_TRUE(app.part_follows_page);
}

// The letters printed on the on-screen keys are those that play them.
TEST(ComputerKeyLetters, EachKeyShowsTheLetterThatPlaysIt) {
    for (int octave : {0, 4, 7})
        for (int key : {'A', 'W', 'S', 'E', 'D', 'F', 'T', 'G', 'Y', 'H', 'U', 'J', 'K'}) {
            const auto note = app::computer_key_note(key, octave);
            ASSERT_TRUE(note);
            EXPECT_EQ(app::computer_key_letter(*note, octave), std::optional<char>(char(key))) << octave;
        }
    EXPECT_EQ(app::computer_key_letter(59, 4), std::nullopt);  // below the octave's C
    EXPECT_EQ(app::computer_key_letter(73, 4), std::nullopt);  // above its top C
}
