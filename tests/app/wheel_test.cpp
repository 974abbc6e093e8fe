// The wheel on a page full of knobs: a gesture that begins on the page scrolls
// it past the knobs and edits nothing; one that begins on a knob (or right
// after a click on it) turns that knob.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <set>

#include "params/values.hpp"
#include "ui_harness.hpp"

using ui_test::HarnessOptions;
using ui_test::UiHarness;

namespace {

HarnessOptions digital_1() {
    HarnessOptions o;
    o.jdxi_tab = "D1";
    return o;
}

struct WheelTest : ::testing::Test {
    UiHarness h{digital_1()};

    void SetUp() override { ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text; }

    float page_scroll() const { return ImGui::FindWindowByName("##page")->Scroll.y; }
    // The probed item under a point, if any.
    std::optional<std::string> item_at(ImVec2 p) {
        for (const auto& [key, r] : h.app().probes)
            if (p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1) return key;
        return std::nullopt;
    }
    // A point on the page above the first knob of its column, on none.
    ImVec2 on_the_page_above(const std::string& knob) {
        const auto r = *h.rect(knob);
        ImVec2 p((r.x0 + r.x1) / 2, r.y0 - 6);
        while (item_at(p) && p.y > h.app().central_rect.y0 + 2) p.y -= 4;
        return p;
    }
    std::string knob_key(const char* name) {
        return "d1p0:" + std::to_string(params::find_param(*h.app().session.params, "snPartial", name)->o);
    }
};

}  // namespace

TEST_F(WheelTest, AGestureBegunOnThePageScrollsPastTheKnobs) {
    const ImVec2 at = on_the_page_above(knob_key("Cutoff"));
    ASSERT_FALSE(item_at(at)) << "the gesture must begin on the page";
    h.settle();
    h.clear_unit_log();
    const params::ProgramImage before = h.app().session.image();
    h.move_to(at.x, at.y);
    h.frame();

    // Short bursts, each pause shorter than a gesture's end: one gesture.
    std::set<std::string> crossed;
    for (int burst = 0; burst < 6; ++burst) {
        for (int k = 0; k < 5; ++k) {
            h.wheel(-1);
            h.frame();
            if (auto key = item_at(at)) crossed.insert(*key);
        }
        h.frame(300);
    }
    EXPECT_GT(page_scroll(), 400.0f);
    EXPECT_GE(crossed.size(), 3u) << "knobs must have passed under the pointer";
    h.settle();
    EXPECT_TRUE(h.unit_received().empty());
    EXPECT_EQ(h.app().session.image(), before);
}

TEST_F(WheelTest, AGestureBegunOnAKnobTurnsIt) {
    const auto& level = *params::find_param(*h.app().session.params, "snPartial", "Cutoff");
    const std::string key = "d1p0:" + std::to_string(level.o);
    const int32_t from = *h.app().session.sound.value("d1p0", level);
    const int32_t up = from < level.hi ? 1 : -1;

    // After a page scroll has ended, a new gesture on the knob turns it.
    ImVec2 knob = h.centre(key);
    const ImVec2 page = on_the_page_above(key);
    h.move_to(page.x, page.y);
    h.frame();
    h.wheel(float(-up));  // a little page scroll: at the top it stays put
    h.frame();
    h.frame(500);
    knob = h.centre(key);
    h.move_to(knob.x, knob.y);
    h.frame();
    for (int k = 0; k < 3; ++k) {
        h.wheel(float(up));
        h.frame();
    }
    EXPECT_EQ(h.app().session.sound.value("d1p0", level), from + 3 * up);

    // Within a page gesture a click on a knob hands the wheel to it.
    h.frame(500);
    const ImVec2 page_now = on_the_page_above(key);
    h.move_to(page_now.x, page_now.y);
    h.frame();
    h.wheel(float(-up));
    h.frame();
    ASSERT_EQ(h.app().session.sound.value("d1p0", level), from + 3 * up) << "the page's gesture turned the knob";
    knob = h.centre(key);
    h.click(knob.x, knob.y);
    h.wheel(float(up));
    h.frame();
    EXPECT_EQ(h.app().session.sound.value("d1p0", level), from + 4 * up);
    h.settle();
    EXPECT_EQ(params::read_value(h.unit_memory(), "d1p0", level), from + 4 * up);
}

// Each page keeps its own scroll position.
TEST_F(WheelTest, EachPageKeepsItsScroll) {
    const ImVec2 at = on_the_page_above(knob_key("Cutoff"));
    h.move_to(at.x, at.y);
    h.frame();
    for (int k = 0; k < 10; ++k) {
        h.wheel(-1);
        h.frame();
    }
    h.frame();
    const float digital_1 = page_scroll();
    ASSERT_GT(digital_1, 100.0f);

    h.click_item("tab:D2");
    h.frames(2);
    EXPECT_EQ(page_scroll(), 0.0f) << "another page starts at its top";
    h.click_item("tab:D1");
    h.frames(2);
    EXPECT_EQ(page_scroll(), digital_1);
}
