// Parameter search: what a text lists and in which order, and choosing a hit:
// the page, partial, drum key and group or folded section it opens, the
// control scrolled into view and outlined for 1.5 s.
#include "app/search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/pages/page_logic.hpp"
#include "params/effect_slots.hpp"
#include "ui_harness.hpp"

using app::Tab;
using ui_test::UiHarness;

namespace {

// Keeps the order of the hits, so one comparison of texts checks both what is listed and how it
// ranks.
std::vector<std::string> texts(const std::vector<app::SearchHit>& hits) {
    std::vector<std::string> out;
    for (const auto& hit : hits) out.push_back(hit.text);
    return out;
}

class Search : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running; the tests need the parameter tables
    // and the image that this read provides.
    void SetUp() override { ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text; }
    void open_search() {
        // Ctrl goes down before F and up after it, so the frame in between sees both held.
        h.set_ctrl(true);
        h.key('F', true);
        h.frame();
        h.key('F', false);
        h.set_ctrl(false);
        h.frames(2);
    }
    void press(ImGuiKey key) {
        h.key(key, true);
        h.frame();
        h.key(key, false);
        h.frames(2);
    }
    // The hit whose text is `text`, clicked.
    void choose(const std::string& text) {
        // Runs the search again with the text in the field and takes the hit's index as the row's
        // key: the third hit is "search:2". The text must have been typed and drawn before, or the
        // row is not there to click.
        const auto hits = app::search_params(h.app(), h.app().search.text);
        auto it = std::find_if(hits.begin(), hits.end(), [&](const auto& hit) { return hit.text == text; });
        ASSERT_NE(it, hits.end()) << text;
        h.click_item("search:" + std::to_string(it - hits.begin()));
        h.frames(3);
    }
    // The control recorded under `key` lies inside the page's area.
    void expect_in_view(const std::string& key) {
        // Keys are an area, a colon and the parameter's offset. Only the top and bottom edges are
        // compared, so a control cut off at one of them fails.
        auto r = h.rect(key);
        ASSERT_TRUE(r.has_value()) << key;
        const auto page = h.app().central_rect;
        EXPECT_GE(r->y0, page.y0) << key;
        EXPECT_LE(r->y1, page.y1) << key;
    }
    UiHarness h;
};

}  // namespace

TEST_F(Search, CutoffListsTheCutoffsOfEveryTonePageFirst) {
    const auto hits = app::search_params(h.app(), "cutoff");
    EXPECT_EQ(hits.size(), app::search_hit_limit);
    const std::vector<std::string> exact = {
        "Cutoff — Digital 1 · Partial 1 · Filter", "Cutoff — Digital 1 · Partial 2 · Filter",
        "Cutoff — Digital 1 · Partial 3 · Filter", "Cutoff — Digital 2 · Partial 1 · Filter",
        "Cutoff — Digital 2 · Partial 2 · Filter", "Cutoff — Digital 2 · Partial 3 · Filter",
        "Cutoff — Analog · Filter"};
    const auto shown = texts(hits);
    // The first seven places are fixed: two Digital pages with three partials each, then Analog, 2
    // × 3 + 1 = 7. The places after them are checked only for the drum key and for their pages.
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 7), exact);
    // The drum key's cutoff is not pushed out by the Digital pages' many partials.
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Cutoff Frequency — Drums · Key 36 · Filter (TVF)"), shown.end());
    // The set drops order and repeats: every one of these five pages has a hit within the limit,
    // and no other page has one.
    std::set<Tab> pages;
    for (const auto& hit : hits) pages.insert(hit.tab);
    EXPECT_EQ(pages, (std::set<Tab>{Tab::Program, Tab::D1, Tab::D2, Tab::Analog, Tab::Drums}));
    // Case changes neither the hits nor their order.
    EXPECT_EQ(texts(app::search_params(h.app(), "CutOFF")), shown);
}

TEST_F(Search, ListsOnlyNamesHoldingTheText) {
    struct Case {
        const char* query;
        std::vector<std::string> texts;
    };
    // Whole lists are compared, so a further hit fails too. An empty text lists nothing, not
    // everything.
    const Case cases[] = {
        {"", {}},
        {"no such thing", {}},
        {"master tune", {"Master Tune — System"}},
        {"kit level", {"Kit Level — Drums · Kit"}},
        {"program tempo", {"Program Tempo — Program"}},
    };
    for (const Case& c : cases) EXPECT_EQ(texts(app::search_params(h.app(), c.query)), c.texts) << c.query;
    // An effect's slots are those of its current type.
    const auto* slots = params::slot_list(*h.app().session.params, h.app().session.image(), "delay");
    // The slot's name comes from the delay type in the image just read, so the test is not tied to
    // one type; it only needs a type with at least one slot.
    ASSERT_TRUE(slots && !slots->empty());
    const std::string slot = slots->front().n;
    const auto slot_hits = texts(app::search_params(h.app(), slot));
    EXPECT_NE(std::find(slot_hits.begin(), slot_hits.end(), slot + " — Effects · Delay"), slot_hits.end()) << slot;
    // A drum key's parameters are those of the key selected on the pad.
    h.app().selected_drum_key = 5;
    // The longer text leaves out the tone pages' plain "Cutoff", so one hit remains. Pad 5 is key
    // 36 + 5 = 41, while the area keeps the pad's index, "dk5".
    const auto hits = app::search_params(h.app(), "cutoff frequency");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].text, "Cutoff Frequency — Drums · Key 41 · Filter (TVF)");
    EXPECT_EQ(hits[0].area, "dk5");
}

TEST_F(Search, ChoosingAPartialsCutoffOpensItsPageAndPartialAndOutlinesTheKnob) {
    open_search();
    ASSERT_TRUE(h.app().search.open);
    h.type("cutoff");
    h.frames(2);
    // Rows count from 0, so "search:11" is the twelfth and last one.
    EXPECT_TRUE(h.rect("search:11"));
    EXPECT_FALSE(h.rect("search:12"));
    choose("Cutoff — Digital 2 · Partial 3 · Filter");
    auto& app = h.app();
    EXPECT_FALSE(app.search.open);
    EXPECT_EQ(app.tab, Tab::D2);
    // Indexes count from 0: Digital 2 is entry 1 and its Partial 3 is 2. The area "d2p2" mixes
    // both ways, with the page counted from 1 and the partial from 0.
    EXPECT_EQ(app.selected_partial[1], 2u);
    const auto* cutoff = params::find_param(*app.session.params, "snPartial", "Cutoff");
    ASSERT_TRUE(cutoff);
    ASSERT_TRUE(app.highlight);
    EXPECT_EQ(app.highlight->area, "d2p2");
    EXPECT_EQ(app.highlight->offset, cutoff->o);
    expect_in_view("d2p2:" + std::to_string(cutoff->o));
    // The outline goes after 1.5 s.
    h.frames(10, 100.0);
    EXPECT_TRUE(app.highlight);
    h.frames(6, 100.0);
    EXPECT_FALSE(app.highlight);
}

TEST_F(Search, EnterTakesTheHitTheArrowKeysSelect) {
    open_search();
    h.type("cutoff");
    h.frames(2);
    // The first row is selected at the start, so down, down, up goes 0, 1, 2, 1. Row 1 is Partial
    // 2 of Digital 1, hence partial index 1 below.
    press(ImGuiKey_DownArrow);
    press(ImGuiKey_DownArrow);
    press(ImGuiKey_UpArrow);
    press(ImGuiKey_Enter);
    EXPECT_FALSE(h.app().search.open);
    EXPECT_EQ(h.app().tab, Tab::D1);
    EXPECT_EQ(h.app().selected_partial[0], 1u);
}

TEST_F(Search, EscapeClosesTheFieldAndTypingInItPlaysNothing) {
    open_search();
    // Drops what connecting sent, so the check at the end sees only messages from here on.
    h.clear_unit_log();
    // The key is held while its character arrives, as on a real keyboard; a key handler that
    // ignored the open field would play a note here.
    h.key('A', true);
    h.type("a");
    h.frame();
    h.key('A', false);
    h.frame();
    EXPECT_EQ(h.app().search.text, "a");
    press(ImGuiKey_Escape);
    EXPECT_FALSE(h.app().search.open);
    EXPECT_FALSE(h.rect("search"));
    EXPECT_EQ(h.app().tab, Tab::Program);
    ASSERT_TRUE(h.settle());
    // The mask drops the channel and the bit that tells note on from note off: 0x93 and 0x83 both
    // give 0x80. A control change, 0xB0, gives 0xA0 and passes.
    for (const auto& m : h.unit_received()) EXPECT_NE(m[0] & 0xE0, 0x80) << ui_test::hex(m);
}

TEST_F(Search, DrumAndFoldedPartParametersOpenTheirGroupOrSection) {
    // Set before the search, since the hits name the selected pad's key: 36 + 7 = 43, area "dk7".
    h.app().selected_drum_key = 7;
    open_search();
    h.type("cutoff velocity sens");
    h.frames(2);
    choose("Cutoff Velocity Sens — Drums · Key 43 · Filter (TVF)");
    auto& app = h.app();
    EXPECT_EQ(app.tab, Tab::Drums);
    const auto groups = app::drum_groups(*app.session.params);
    // Guards the index used on the next line; the group is then compared by name, so its position
    // may change.
    ASSERT_LT(app.selected_drum_group, groups.size());
    EXPECT_EQ(groups[app.selected_drum_group], "Filter (TVF)");
    const auto* sens = params::find_param(*app.session.params, "drumPartial", "Cutoff Velocity Sens");
    expect_in_view("dk7:" + std::to_string(sens->o));

    // The section must be folded at first, or finding it open below would prove nothing.
    ASSERT_FALSE(app.part_settings_open);
    open_search();
    h.type("cutoff offset");
    h.frames(2);
    choose("Cutoff Offset — Program · Drums · Part");
    EXPECT_EQ(app.tab, Tab::Program);
    EXPECT_TRUE(app.part_settings_open);
    const auto* offset = params::find_param(*app.session.params, "part", "Cutoff Offset");
    expect_in_view("part3:" + std::to_string(offset->o));
}
