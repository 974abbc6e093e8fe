// Block panels: grouping, the flow of group cards, the card frame and the
// envelope graph, on a real editor that has read the simulated unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "app/block_panel.hpp"
#include "app/controls/controls.hpp"
#include "params/values.hpp"
#include "ui_harness.hpp"

using ui_test::UiHarness;

namespace {

constexpr app::Rgb test_accent{0xFF6FA5};
const ImVec2 window_pos(20.0f, 150.0f);
constexpr float window_padding = 12.0f;  // the style's window padding

params::Param fixture_param(size_t o, const char* name, std::optional<std::string> group, const char* type = "num") {
    params::Param p;
    p.o = o;
    p.n = name;
    p.hi = 127;
    p.t = type;
    p.g = std::move(group);
    return p;
}

std::vector<std::string> names(const app::Group& group) {
    std::vector<std::string> out;
    for (const auto* p : group.params) out.push_back(p->n);
    return out;
}

}  // namespace

TEST(BuildGroups, GroupsFollowFirstAppearanceAndKeepBlockOrder) {
    params::Block block;
    block.params = {
        fixture_param(0, "Name", "Name", "name"), fixture_param(12, "A", std::nullopt), fixture_param(13, "B", "Env"),
        fixture_param(14, "C", std::nullopt),     fixture_param(15, "D", "Env"),       fixture_param(16, "E", "LFO"),
        fixture_param(17, "F", "Env"),
    };
    auto groups = app::build_groups(block, {}, "Common");
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "Common");
    EXPECT_EQ(names(groups[0]), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(groups[1].name, "Env");
    EXPECT_EQ(names(groups[1]), (std::vector<std::string>{"B", "D", "F"}));
    EXPECT_EQ(groups[2].name, "LFO");

    // The filter leaves parameters out; a group left empty is not made.
    auto filtered = app::build_groups(block, [](const params::Param& p) { return p.n == "E" || p.n == "A"; }, "Common");
    ASSERT_EQ(filtered.size(), 2u);
    EXPECT_EQ(names(filtered[0]), (std::vector<std::string>{"B", "D", "F"}));
    EXPECT_EQ(names(filtered[1]), (std::vector<std::string>{"C"}));

    // No groups at all: one card with the page's name for it.
    params::Block plain;
    plain.params = {fixture_param(0, "A", std::nullopt), fixture_param(1, "B", std::nullopt)};
    auto single = app::build_groups(plain, {}, "Vocal FX");
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].name, "Vocal FX");
}

struct BlockPanelTest : ::testing::Test {
    UiHarness h;

    void SetUp() override {
        h.options.height = 2400.0f;  // room for the whole panel
        ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
    }

    // The drum partial panel of the first key in a window `width` wide.
    void show_drum_partial(float width) {
        h.after_update = [width](app::EditorApp& app) {
            ui_test::in_test_window(window_pos, ImVec2(width, 2200.0f), [&] {
                app::block_panel(app, "dk0", "drumPartial", test_accent, {}, "Partial");
            });
        };
        h.frames(2);
    }

    std::vector<app::Group> drum_groups() {
        return app::build_groups(params::block_by_key(*h.app().session.params, "drumPartial"), {}, "Partial");
    }
};

TEST_F(BlockPanelTest, CardsFlowAndWrapByTheirContentWidths) {
    // Each group's controls in one row, each followed by a 6-point gap: a knob
    // or toggle 68, a list 146, option buttons 6 + (label bytes x 7.6 + 24) each.
    const std::map<std::string, float> one_row = {
        // 14 knobs, 3 lists, MULTI/SINGLE (137.6), NO-SUS/SUSTAIN (152.8)
        {"Partial", 14 * 74 + 3 * 152 + 143.6f + 158.8f},
        {"Wave", 167.6f},  // OFF/ON/RANDOM (161.6)
        // 17 knobs, -6 dB/0 dB/+6 dB/+12 dB (254), OFF/ON/REVERSE (169.2)
        {"Wave 1", 17 * 74 + 260 + 175.2f},
        {"Wave 2", 17 * 74 + 260 + 175.2f},
        {"Wave 3", 17 * 74 + 260 + 175.2f},
        {"Wave 4", 17 * 74 + 260 + 175.2f},
        {"Pitch Env", 13 * 74},
        {"Filter (TVF)", 17 * 74 + 3 * 152},
        {"Amp (TVA)", 10 * 74 + 152},
    };
    for (float width : {1300.0f, 900.0f, 500.0f, 150.0f}) {
        show_drum_partial(width);
        const float panel = width - 2 * window_padding - 16;
        float used = 0.0f;
        std::optional<app::EditorApp::ItemRect> previous;
        for (const auto& group : drum_groups()) {
            auto card = h.rect("card:" + group.name);
            ASSERT_TRUE(card.has_value()) << group.name;
            ASSERT_EQ(one_row.count(group.name), 1u) << group.name;
            // As wide as one row, at most the panel less 30, at least 160.
            const float c = std::max(std::min(one_row.at(group.name), panel - 30), 160.0f);
            EXPECT_NEAR(card->x1 - card->x0, c + 26, 0.01) << group.name << " at " << width;
            if (width < 200) {
                EXPECT_FLOAT_EQ(c, 160) << group.name;
            }
            const bool new_row = used > 0 && panel < used + c + 26;
            if (previous && !new_row) {
                EXPECT_NEAR(card->x0, previous->x1 + 12, 0.01) << group.name << " at " << width;
                EXPECT_NEAR(card->y0, previous->y0, 0.01) << group.name << " at " << width;
            } else if (previous) {
                EXPECT_NEAR(card->x0, window_pos.x + window_padding, 0.01) << group.name << " at " << width;
                EXPECT_GE(card->y0, previous->y1 + 12 - 0.01) << group.name << " at " << width;
            }
            used = (new_row ? 0.0f : used) + c + 26 + 12;
            previous = card;
        }
    }
}

TEST_F(BlockPanelTest, TheFrameCoversTheWholeCardBehindItsContent) {
    show_drum_partial(1300.0f);
    auto card = h.rect("card:Pitch Env");
    ASSERT_TRUE(card.has_value());
    // The frame's fill: its vertices reach the card's bottom edge and come
    // before the controls drawn on it.
    const ImU32 fill = app::Rgb{0x26211A}.u32();
    float bottom = 0.0f;
    for (int i = 0; i < ImGui::GetDrawData()->CmdListsCount; ++i)
        for (const auto& v : ImGui::GetDrawData()->CmdLists[i]->VtxBuffer)
            if (v.col == fill && v.pos.x >= card->x0 && v.pos.x <= card->x1 && v.pos.y >= card->y0 &&
                v.pos.y <= card->y1 + 6)
                bottom = std::max(bottom, v.pos.y);
    EXPECT_NEAR(bottom, card->y1, 1.0);
    auto knob = h.rect("dk0:" + std::to_string(params::find_param(*h.app().session.params, "drumPartial", "Time 1")->o));
    ASSERT_TRUE(knob.has_value());
    EXPECT_GT(knob->y0, card->y0 + 10);
    EXPECT_LT(knob->y1, card->y1 - 10);
}

TEST_F(BlockPanelTest, EnvelopeGraphPoints) {
    auto& app = h.app();
    const auto& map = *app.session.params;
    auto group_of = [&](const char* block, const char* name) {
        for (auto& g : app::build_groups(params::block_by_key(map, block), {}, "-"))
            if (g.name == name) return g;
        ADD_FAILURE() << "no group " << name;
        return app::Group{};
    };
    // Names repeat across groups ("Env Attack Time" in Filter and Amp): the
    // value goes to the parameter of that group.
    auto put = [&](const char* area, const app::Group& group, const char* name, int32_t v) {
        auto it = std::find_if(group.params.begin(), group.params.end(),
                               [&](const params::Param* p) { return p->n == name; });
        ASSERT_NE(it, group.params.end()) << name;
        ASSERT_TRUE(params::write_value(app.session.sound.image_for_test(), area, **it, v).has_value()) << name;
    };
    struct Point {
        float x, y;
    };
    auto expect_points = [](const std::optional<app::EnvelopePoints>& e, std::vector<Point> want, const char* what) {
        ASSERT_TRUE(e.has_value()) << what;
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_NEAR(e->x[i], want[i].x, 1e-3) << what << " point " << i;
            EXPECT_NEAR(e->y[i], want[i].y, 1e-3) << what << " point " << i;
        }
    };

    // ADSR: the analog amp envelope.
    const app::Group analog_amp = group_of("analog", "Amp");
    put("an", analog_amp, "Env Attack Time", 127);
    put("an", analog_amp, "Env Decay Time", 0);
    put("an", analog_amp, "Env Sustain Level", 127);
    put("an", analog_amp, "Env Release Time", 127);
    expect_points(app::envelope_points(app, "an", analog_amp),
                  {{6, 64}, {64, 6}, {64, 6}, {108, 6}, {166, 64}}, "analog Amp");

    // Stages with levels 1-127 around the middle line: the drum pitch envelope.
    const char* times[] = {"Time 1", "Time 2", "Time 3", "Time 4"};
    const int32_t time_values[] = {127, 0, 127, 0};
    const app::Group pitch = group_of("drumPartial", "Pitch Env");
    for (int i = 0; i < 4; ++i) put("dk0", pitch, times[i], time_values[i]);
    const char* levels[] = {"Level 0", "Level 1", "Level 2", "Level 3", "Level 4"};
    const int32_t level_values[] = {64, 127, 1, 64, 127};
    for (int i = 0; i < 5; ++i) put("dk0", pitch, levels[i], level_values[i]);
    expect_points(app::envelope_points(app, "dk0", pitch),
                  {{6, 35}, {58, 6}, {58, 64}, {130, 35}, {130, 6}}, "drum Pitch Env");

    // The drum amp envelope is bipolar too (its "Level Velocity Sens" starts at 1);
    // the levels it lacks stand on the middle line.
    const char* amp_times[] = {"Env Time 1", "Env Time 2", "Env Time 3", "Env Time 4"};
    const app::Group tva = group_of("drumPartial", "Amp (TVA)");
    for (const char* name : amp_times) put("dk0", tva, name, 0);
    for (const char* name : {"Env Level 1", "Env Level 2", "Env Level 3"}) put("dk0", tva, name, 127);
    expect_points(app::envelope_points(app, "dk0", tva),
                  {{6, 35}, {6, 6}, {6, 6}, {26, 6}, {26, 35}}, "drum Amp (TVA)");

    // Levels from 0: on the base line.
    const app::Group filter = group_of("drumPartial", "Filter (TVF)");
    for (const char* name : {"Env Level 0", "Env Level 1", "Env Level 2", "Env Level 3", "Env Level 4"})
        put("dk0", filter, name, 0);
    auto tvf = app::envelope_points(app, "dk0", filter);
    ASSERT_TRUE(tvf.has_value());
    for (float y : tvf->y) EXPECT_FLOAT_EQ(y, 64);

    // A value not read, or no envelope at all: no graph.
    app::Group lfo = group_of("analog", "LFO");
    EXPECT_FALSE(app::envelope_points(app, "an", lfo).has_value());
    app::Group amp = analog_amp;
    auto release = std::find_if(amp.params.begin(), amp.params.end(),
                                [](const params::Param* p) { return p->n == "Env Release Time"; });
    ASSERT_NE(release, amp.params.end());
    params::Param beyond = **release;  // past the area's end: never read
    beyond.o = 10000;
    *release = &beyond;
    EXPECT_FALSE(app::envelope_points(app, "an", amp).has_value());
}
