// The parameter controls through a real editor on the simulated unit: each
// control is drawn on its own in a window over the editor, driven with injected
// input, and judged by what reaches the unit.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

#include "app/controls/control_parts.hpp"
#include "app/controls/controls.hpp"
#include "app/pages/page_common.hpp"
#include "app/pages/page_logic.hpp"
#include "params/effect_slots.hpp"
#include "params/sysex.hpp"
#include "params/values.hpp"
#include "ui_harness.hpp"

using app::ControlKind;
using ui_test::HarnessOptions;
using ui_test::UiHarness;
using ui_test::test_accent;
using ui_test::test_window_pos;
using ui_test::test_window_size;

namespace {


// A harness whose unit is unplugged: nothing is ever read.
HarnessOptions offline() {
    HarnessOptions options;
    options.unit_present = false;
    return options;
}

const params::Param& param_of(const app::EditorApp& app, const char* block, const char* name) {
    const params::Param* p = params::find_param(*app.session.params, block, name);
    if (!p) ADD_FAILURE() << "no parameter " << name << " in " << block;
    return p ? *p : app.session.params->blocks.begin()->second.params.front();
}

// A harness whose editor has read the unit, with one control drawn on its own.
struct ControlsTest : ::testing::Test {
    UiHarness h;

    void SetUp() override { ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text; }

    const params::Param& param(const char* block, const char* name) { return param_of(h.app(), block, name); }

    // Shows param_control for each (area, parameter) in a row, then lets the
    // window settle so rectangles are known.
    void show(std::vector<std::pair<std::string, const params::Param*>> controls) {
        h.after_update = [controls](app::EditorApp& app) {
            ui_test::in_test_window(test_window_pos, test_window_size, [&] {
                for (const auto& [area, p] : controls) {
                    app::param_control(app, area, *p, test_accent);
                    ImGui::SameLine();
                }
            });
        };
        h.frames(3);
    }
    void show(const std::string& area, const params::Param& p) { show({{area, &p}}); }

    void put(const std::string& area, const params::Param& p, int32_t v) {
        ASSERT_TRUE(params::write_value(h.app().session.sound.image_for_test(), area, p, v).has_value());
    }
    std::optional<int32_t> in_editor(const std::string& area, const params::Param& p) {
        return params::read_value(h.app().session.image(), area, p);
    }
    // The value the unit holds once every queued edit reached it.
    std::optional<int32_t> in_unit(const std::string& area, const params::Param& p) {
        h.settle();
        return params::read_value(h.unit_memory(), area, p);
    }
    std::string key(const std::string& area, const params::Param& p) { return area + ":" + std::to_string(p.o); }
};

}  // namespace

TEST(ControlChoice, EachKindOfParameterInTheMapGetsItsControl) {
    UiHarness h(offline());
    struct Case {
        const char* block;
        const char* name;
        ControlKind kind;
        float width;
    };
    const Case cases[] = {
        // Two to four short choices: option buttons, sized by their labels.
        {"analog", "Switch", ControlKind::options, 6 + (6 * 7.6f + 24) + (3 * 7.6f + 24)},
        {"snCommon", "Unison Size", ControlKind::options, 6 + 4 * (7.6f + 24)},
        // Many very short choices over a small range: a knob showing the label;
        // the card layout still reserves a list's width for more than 4 choices.
        {"analog", "Shape", ControlKind::knob, 146},
        {"analog", "Tempo Sync Note", ControlKind::knob, 146},
        // Long labels, a valid list, or a range over 30: a choice list.
        {"progCommon", "Vocal Effect", ControlKind::choice_list, 146},
        {"vocal", "Type", ControlKind::choice_list, 146},
        {"efx2", "Type", ControlKind::choice_list, 146},
        {"drumPartial", "Mute Group", ControlKind::choice_list, 146},
        {"progCommon", "Auto Note Switch", ControlKind::toggle, 68},
        {"progCommon", "Program Tempo", ControlKind::knob, 68},
        {"part", "Pan", ControlKind::knob, 68},
        {"drumPartial", "Coarse Tune", ControlKind::knob, 68},
    };
    for (const auto& c : cases) {
        const auto& p = param_of(h.app(), c.block, c.name);
        EXPECT_EQ(app::control_kind(p), c.kind) << c.block << " " << c.name;
        EXPECT_NEAR(app::control_width(p), c.width, 0.01) << c.block << " " << c.name;
    }

    // Choices the map does not hold.
    params::Param none;
    none.t = "ch";
    EXPECT_EQ(app::control_kind(none), ControlKind::options);
    EXPECT_FLOAT_EQ(app::control_width(none), 6);
    params::Param short_valid = none;
    short_valid.hi = 2;
    short_valid.ch = {"A", "B", "C"};
    short_valid.valid = {0, 2};
    EXPECT_EQ(app::control_kind(short_valid), ControlKind::knob);
    EXPECT_FLOAT_EQ(app::control_width(short_valid), 68);
    short_valid.ch = {"ALPHA", "B", "C"};
    EXPECT_EQ(app::control_kind(short_valid), ControlKind::choice_list);
    EXPECT_FLOAT_EQ(app::control_width(short_valid), 146);
}

// Every control of every parameter in the map takes the box its kind stands for.
TEST(ControlChoice, EveryControlTakesTheBoxOfItsKind) {
    UiHarness h(offline());
    std::vector<std::string> wrong;
    h.after_update = [&](app::EditorApp& app) {
        ui_test::in_test_window(test_window_pos, test_window_size, [&] {
            for (const auto& area : app.session.params->areas) {
                if (area.id != "dk0" && area.id.rfind("dk", 0) == 0) continue;  // one drum key is enough
                for (const auto& p : params::block_of(*app.session.params, area).params) {
                    if (p.t == "name") continue;
                    ImGui::SetCursorPos(ImVec2(10, 10));
                    const ImVec2 start = ImGui::GetCursorScreenPos();
                    app::param_control(app, area.id, p, test_accent);
                    ImGui::SameLine(0.0f, 0.0f);
                    const float width = ImGui::GetCursorScreenPos().x - start.x;
                    float expected = 68.0f;
                    if (app::control_kind(p) == ControlKind::choice_list) expected = 146.0f;
                    if (app::control_kind(p) == ControlKind::options) {
                        // 6, and for each choice its label's bytes x 7.6 + 24.
                        expected = 6.0f;
                        for (const auto& label : p.ch) expected += float(label.size()) * 7.6f + 24.0f;
                    }
                    if (std::abs(width - expected) > 0.01f)
                        wrong.push_back(area.id + " " + p.n + ": " + std::to_string(width));
                    ImGui::NewLine();
                }
            }
        });
    };
    h.frame();
    h.after_update = nullptr;
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " controls, first " << wrong.front();
}

TEST_F(ControlsTest, DraggingAKnobMovesItsValueByTheDistance) {
    const auto& level = param("progCommon", "Program Level");  // 0-127
    struct Case {
        float up;
        bool shift;
        int32_t expected;
    };
    const Case cases[] = {
        {90, false, 64},    // 63.5, half away from zero
        {180, false, 127},  // the full range
        {600, true, 127},   // fine: 600 points for the range
        {300, true, 64},
        {-50, false, 0},  // down from 0: stays at the end
    };
    show("prog", level);
    for (const auto& c : cases) {
        put("prog", level, 0);
        h.frame(500.0);  // longer than a double click: the press below is no second click
        ImVec2 at = h.centre(key("prog", level));
        h.set_shift(c.shift);
        h.drag(at.x, at.y, at.x, at.y - c.up, 6);
        h.set_shift(false);
        EXPECT_EQ(in_unit("prog", level), c.expected) << c.up << " points, shift " << c.shift;
    }
}

TEST_F(ControlsTest, APressThatJumpsOntoAKnobIsNotADrag) {
    // A touch screen or tablet puts the pointer on the knob in the frame of the press.
    const auto& level = param("progCommon", "Program Level");
    show("prog", level);
    put("prog", level, 40);
    h.move_to(5, 870);
    h.frame();
    ImVec2 at = h.centre(key("prog", level));
    h.move_to(at.x, at.y);
    h.press();
    h.frame();
    h.release();
    h.frame();
    EXPECT_EQ(in_editor("prog", level), 40);
    EXPECT_TRUE(h.app().session.sound.pending_edits().empty());
}

TEST_F(ControlsTest, DraggingPastAnEndMustBeTravelledBack) {
    const auto& level = param("progCommon", "Program Level");
    show("prog", level);
    put("prog", level, 0);
    h.frame();
    ImVec2 at = h.centre(key("prog", level));
    h.move_to(at.x, at.y);
    h.frame();
    h.press();
    h.frame();
    h.move_to(at.x, at.y - 360);  // 254 on the accumulator: the value stops at 127
    h.frame();
    EXPECT_EQ(in_editor("prog", level), 127);
    h.move_to(at.x, at.y - 90);  // back 270 points: 254 - 190.5 = 63.5
    h.frame();
    h.release();
    h.frame();
    EXPECT_EQ(in_unit("prog", level), 64);
}

TEST_F(ControlsTest, TheWheelStepsByAHundredthOfTheRange) {
    const auto& level = param("progCommon", "Program Level");  // 0-127
    const auto& tempo = param("progCommon", "Program Tempo");  // 500-30000
    struct Case {
        const params::Param* param;
        int32_t from;
        float wheel;
        bool shift;
        int32_t expected;
    };
    const Case cases[] = {
        {&level, 50, 1, false, 51},        {&level, 50, -1, false, 49},   {&level, 50, 1, true, 51},
        {&tempo, 12000, 1, false, 12295}, {&tempo, 12000, -1, false, 11705}, {&tempo, 12000, 1, true, 12001},
        {&tempo, 12000, -1, true, 11999},
    };
    show({{"prog", &level}, {"prog", &tempo}});
    for (const auto& c : cases) {
        h.frame(500);  // the wheel rests: each case is a gesture of its own
        put("prog", *c.param, c.from);
        ImVec2 at = h.centre(key("prog", *c.param));
        h.move_to(at.x, at.y);
        h.set_shift(c.shift);
        h.frame();
        h.wheel(c.wheel);
        h.frame();
        h.set_shift(false);
        EXPECT_EQ(in_unit("prog", *c.param), c.expected) << c.param->n << " from " << c.from << " wheel " << c.wheel;
    }
}

// Notches that arrive together in one frame all count; a trackpad's fractions
// add up across frames; a knob at its end sends nothing more.
TEST_F(ControlsTest, TheWheelTakesTheFramesWholeAmount) {
    const auto& level = param("progCommon", "Program Level");  // 0-127
    const auto& tempo = param("progCommon", "Program Tempo");  // 500-30000, 295 a notch
    struct Case {
        const params::Param* param;
        int32_t from;
        std::vector<float> frames;  // the wheel amount of each frame
        int32_t expected;
    };
    const Case cases[] = {
        {&level, 50, {20}, 70},
        {&level, 50, {3, -1}, 52},
        {&level, 50, {-7}, 43},
        {&tempo, 12000, {4}, 13180},
        {&level, 50, {0.4f, 0.4f, 0.4f}, 51},       // the third fraction completes a notch
        {&level, 50, {0.6f, 0.6f, -0.5f}, 51},
        {&level, 120, {20}, 127},                  // stops at the end
        {&level, 127, {1}, 127},                   // at the end: nothing sent
        {&level, 0, {-3}, 0},
        {&level, 50, {0.5f}, 50},                  // half a notch: nothing yet
    };
    show({{"prog", &level}, {"prog", &tempo}});
    for (const auto& c : cases) {
        h.frame(500);  // the wheel rests: each case is a gesture of its own
        put("prog", *c.param, c.from);
        ASSERT_TRUE(h.settle());
        h.clear_unit_log();
        ImVec2 at = h.centre(key("prog", *c.param));
        h.move_to(at.x, at.y);
        h.frame();
        for (float amount : c.frames) {
            h.wheel(amount);
            h.frame();
        }
        h.move_to(0, 0);  // away: a fraction left over is dropped
        h.frame();
        EXPECT_EQ(in_editor("prog", *c.param), c.expected) << c.param->n << " from " << c.from;
        ASSERT_TRUE(h.settle());
        if (c.expected == c.from) {
            EXPECT_TRUE(h.unit_received().empty()) << c.param->n << " from " << c.from;
        } else {
            EXPECT_EQ(params::read_value(h.unit_memory(), "prog", *c.param), c.expected)
                << c.param->n << " from " << c.from;
        }
    }
}

TEST(TypedEntry, TypedTextBecomesARawValue) {
    UiHarness h(offline());
    const auto& pan = param_of(h.app(), "part", "Pan");                   // centre 64
    const auto& tempo = param_of(h.app(), "progCommon", "Program Tempo");  // 500-30000 shown 5-300
    const auto& coarse = param_of(h.app(), "part", "Coarse Tune");         // 16-112 shown -48..48
    const auto& level = param_of(h.app(), "progCommon", "Program Level");
    const auto& note = param_of(h.app(), "drumPartial", "Coarse Tune");  // 0-127 shown C-1..G9
    params::Param reverb;
    reverb.t = "ch";
    reverb.lo = 1;
    reverb.hi = 3;
    reverb.ch = {"ROOM 1", "HALL 1", "PLATE"};
    struct Case {
        const params::Param* param;
        const char* typed;
        std::optional<int32_t> raw;
    };
    const Case cases[] = {
        {&pan, "l20", 44},          {&pan, "L20", 44},        {&pan, "R20", 84},
        {&pan, "20", 84},           {&pan, " L 20.9 ", 44},   {&pan, "C", std::nullopt},
        {&tempo, "120 BPM", 12000}, {&tempo, "5", 500},       {&tempo, "120.005", 12001},
        {&coarse, "+12", 76},       {&coarse, "-48", 16},     {&level, "99.5", 100},
        {&level, "-0.5", -1},       {&level, "1.2.3", std::nullopt}, {&level, "+-3", std::nullopt},
        {&reverb, "hall 1", 2},     {&reverb, " Plate ", 3},  {&reverb, "HALL", std::nullopt},
        // Note names as the knob shows them (C4 is 60, sharps as "#"), flats
        // with "b", a bare number as the note number.
        {&note, "C4", 60},          {&note, "D#3", 51},       {&note, "Eb2", 39},
        {&note, "c-1", 0},          {&note, "E-1", 4},        {&note, " g9 ", 127},
        {&note, "B#3", 60},         {&note, "Cb4", 59},       {&note, "bb2", 46},
        {&note, "60", 60},          {&note, "H4", std::nullopt}, {&note, "C#", std::nullopt},
        {&note, "C4.5", std::nullopt}, {&note, "C##4", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::typed_value(*c.param, c.typed), c.raw) << c.param->n << " \"" << c.typed << "\"";
}

TEST_F(ControlsTest, DoubleClickTypeAndEnterSetsTheValue) {
    const auto& pan = param("part", "Pan");
    const auto& tempo = param("progCommon", "Program Tempo");
    struct Case {
        const char* area;
        const params::Param* param;
        const char* typed;
        bool with_enter;  // else the "Set" button
        int32_t expected;
    };
    const auto& note = param("drumPartial", "Coarse Tune");
    const Case cases[] = {
        {"part0", &pan, "l20", true, 44},
        {"part0", &pan, "R20", false, 84},
        {"prog", &tempo, "120 BPM", true, 12000},
        {"dk0", &note, "D#3", true, 51},
    };
    show({{"part0", &pan}, {"prog", &tempo}, {"dk0", &note}});
    for (const auto& c : cases) {
        h.frame(500.0);  // longer than a double click: the clicks below start anew
        put(c.area, *c.param, 70);
        ImVec2 at = h.centre(key(c.area, *c.param));
        h.double_click(at.x, at.y);
        ASSERT_TRUE(h.app().typed_entry.has_value()) << c.typed;
        EXPECT_EQ(h.app().typed_entry->param.n, c.param->n);
        h.frames(3);  // the window opens and its field takes the keyboard
        h.type(c.typed);
        h.frame();
        if (c.with_enter) {
            h.key(ImGuiKey_Enter, true);
            h.frame();
            h.key(ImGuiKey_Enter, false);
            h.frame();
        } else {
            h.click_item("typed_set");
        }
        EXPECT_FALSE(h.app().typed_entry.has_value()) << c.typed;
        EXPECT_EQ(in_unit(c.area, *c.param), c.expected) << c.typed;
    }
}

// The field opens holding the value's own text: Enter on it changes nothing,
// whatever kind of value it shows.
TEST_F(ControlsTest, EnterOnTheShownTextSendsNothing) {
    const auto& note = param("drumPartial", "Coarse Tune");  // "C4"
    const auto& pan = param("part", "Pan");                   // "L6"
    const auto& tempo = param("progCommon", "Program Tempo");  // "120.00"
    const auto& shape = param("analog", "Shape");               // a knob showing a label
    const auto& level = param("progCommon", "Program Level");   // "0"
    struct Case {
        const char* area;
        const params::Param* param;
        int32_t value;
    };
    const Case cases[] = {
        {"dk0", &note, 60}, {"part0", &pan, 58}, {"prog", &tempo, 12000}, {"an", &shape, 2}, {"prog", &level, 0},
    };
    show({{"dk0", &note}, {"part0", &pan}, {"prog", &tempo}, {"an", &shape}, {"prog", &level}});
    for (const auto& c : cases) {
        put(c.area, *c.param, c.value);
        ASSERT_TRUE(h.settle());
        h.clear_unit_log();
        ImVec2 at = h.centre(key(c.area, *c.param));
        h.double_click(at.x, at.y);
        ASSERT_TRUE(h.app().typed_entry.has_value()) << c.param->n;
        h.frames(3);
        h.key(ImGuiKey_Enter, true);
        h.frame();
        h.key(ImGuiKey_Enter, false);
        h.frame();
        EXPECT_FALSE(h.app().typed_entry.has_value()) << c.param->n;
        EXPECT_EQ(in_editor(c.area, *c.param), c.value) << c.param->n;
        ASSERT_TRUE(h.settle());
        EXPECT_TRUE(h.unit_received().empty()) << c.param->n << ": " << ui_test::hex(h.unit_received().front());
    }
}

TEST_F(ControlsTest, EditsWithinOneFlushIntervalLeaveTogetherAndLatestWins) {
    const auto& level = param("progCommon", "Program Level");
    const auto& cutoff = param("analog", "Rate");
    show({{"prog", &level}, {"an", &cutoff}});
    put("prog", level, 0);
    put("an", cutoff, 0);
    // A flush has just happened: the interval starts now.
    h.clear_unit_log();
    app::set_param(h.app(), "prog", level, 0);
    h.frame(16);
    ASSERT_TRUE(h.app().session.sound.pending_edits().empty());

    // Two drags on two knobs, then many steps on one, all within 15 ms.
    auto quick_drag = [&](const params::Param& p, const std::string& area, std::vector<float> ups) {
        ImVec2 at = h.centre(key(area, p));
        h.move_to(at.x, at.y);
        h.frame(1);
        h.press();
        h.frame(1);
        for (float up : ups) {
            h.move_to(at.x, at.y - up);
            h.frame(1);
        }
        h.release();
        h.frame(1);
    };
    quick_drag(level, "prog", {20, 40, 60, 90});
    quick_drag(cutoff, "an", {18});
    const auto& pending = h.app().session.sound.pending_edits();
    ASSERT_EQ(pending.size(), 2u);
    const uint32_t level_address = params::area_by_id(*h.app().session.params, "prog").address.linear() + level.o;
    const uint32_t cutoff_address = params::area_by_id(*h.app().session.params, "an").address.linear() + cutoff.o;
    EXPECT_EQ(pending[0].address, level_address);
    EXPECT_EQ(pending[0].data, std::vector<uint8_t>{64});
    EXPECT_EQ(pending[1].address, cutoff_address);
    // Waiting edits ask for the frame that sends them.
    EXPECT_LE(h.app().next_frame_ms(), 15);

    ASSERT_TRUE(h.settle());
    auto received = h.unit_received();
    ASSERT_EQ(received.size(), 3u);  // the first flush, then the two
    EXPECT_EQ(received[1], params::data_set(level_address, std::vector<uint8_t>{64})) << ui_test::hex(received[1]);
    EXPECT_EQ(received[2], params::data_set(cutoff_address, std::vector<uint8_t>{13})) << ui_test::hex(received[2]);
    EXPECT_TRUE(h.app().session.sound.edited());
}

TEST_F(ControlsTest, ChoiceListOffersOnlyValidEntries) {
    const auto& type = param("efx2", "Type");  // valid 0, 5, 6, 7, 8
    show("efx2", type);
    put("efx2", type, 0);
    h.click_item(key("efx2", type));
    h.frame();
    std::vector<size_t> listed;
    for (size_t k = 0; k < type.ch.size(); ++k)
        if (h.rect(key("efx2", type) + ":" + std::to_string(k))) listed.push_back(k);
    EXPECT_EQ(listed, (std::vector<size_t>{0, 5, 6, 7, 8}));
    h.click_item(key("efx2", type) + ":7");
    EXPECT_EQ(in_unit("efx2", type), 7);
    EXPECT_EQ(params::display_text(type, in_editor("efx2", type)), "RING MOD");
}

TEST_F(ControlsTest, SwitchesAndOptionButtonsSetWhatWasClicked) {
    const auto& auto_note = param("progCommon", "Auto Note Switch");
    const auto& filter = param("analog", "Switch");  // BYPASS, LPF
    struct Case {
        const char* area;
        const params::Param* param;
        int32_t from;
        std::string item;  // suffix of the clicked item's key
        int32_t expected;
    };
    const Case cases[] = {
        {"prog", &auto_note, 0, "", 1},
        {"prog", &auto_note, 1, "", 0},
        {"an", &filter, 0, ":1", 1},
        {"an", &filter, 1, ":0", 0},
    };
    show({{"prog", &auto_note}, {"an", &filter}});
    for (const auto& c : cases) {
        put(c.area, *c.param, c.from);
        h.click_item(key(c.area, *c.param) + c.item);
        EXPECT_EQ(in_unit(c.area, *c.param), c.expected) << c.param->n << " from " << c.from;
    }
}

TEST(UnreadControls, DoNothing) {
    UiHarness h(offline());
    const auto& auto_note = param_of(h.app(), "progCommon", "Auto Note Switch");
    const auto& level = param_of(h.app(), "progCommon", "Program Level");
    const auto& filter = param_of(h.app(), "analog", "Switch");
    h.after_update = [&](app::EditorApp& app) {
        ui_test::in_test_window(test_window_pos, test_window_size, [&] {
            app::param_control(app, "prog", auto_note, test_accent);
            ImGui::SameLine();
            app::param_control(app, "prog", level, test_accent);
            ImGui::SameLine();
            app::param_control(app, "an", filter, test_accent);
        });
    };
    h.frames(3);
    h.click_item("prog:" + std::to_string(auto_note.o));
    ImVec2 at = h.centre("prog:" + std::to_string(level.o));
    h.drag(at.x, at.y, at.x, at.y - 90);
    h.move_to(at.x, at.y);
    h.wheel(1);
    h.frame();
    h.double_click(at.x, at.y);
    h.click_item("an:" + std::to_string(filter.o) + ":1");
    EXPECT_TRUE(h.app().session.sound.pending_edits().empty());
    EXPECT_FALSE(h.app().session.sound.edited());
    EXPECT_FALSE(h.app().typed_entry.has_value());
    EXPECT_EQ(h.app().session.image().get("prog"), nullptr);
}

// Vertices in the test accent at full opacity: the value arc.
size_t accent_vertices() {
    size_t count = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; i < data->CmdListsCount; ++i)
        for (const auto& v : data->CmdLists[i]->VtxBuffer)
            if (v.col == test_accent.u32()) ++count;
    return count;
}

TEST_F(ControlsTest, TheValueArcStartsAtTheZeroAngle) {
    constexpr double pi = std::numbers::pi;
    const auto& coarse = param("part", "Coarse Tune");  // 16-112 shown -48..48
    const auto& pan = param("part", "Pan");
    const auto& level = param("progCommon", "Program Level");
    const double pan_centre = 0.75 * pi + 64.0 / 127.0 * 1.5 * pi;
    struct Case {
        const char* area;
        const params::Param* param;
        int32_t value;
        double zero;
        double angle;
        int arc_points;
    };
    const Case cases[] = {
        {"part0", &coarse, 64, 1.5 * pi, 1.5 * pi, 0},  // at the top: no arc
        {"part0", &coarse, 112, 1.5 * pi, 2.25 * pi, 19},
        {"part0", &coarse, 16, 1.5 * pi, 0.75 * pi, 19},
        // A pan's centre 64 stands a little right of the top on 0-127.
        {"part0", &pan, 64, pan_centre, pan_centre, 0},
        {"part0", &pan, 0, pan_centre, 0.75 * pi, 19},
        {"prog", &level, 0, 0.75 * pi, 0.75 * pi, 0},
        {"prog", &level, 127, 0.75 * pi, 2.25 * pi, 38},
        {"prog", &level, 1, 0.75 * pi, 0.75 * pi + 1.5 * pi / 127, 2},
    };
    for (const auto& c : cases) {
        auto g = app::knob_geometry(*c.param, c.value);
        EXPECT_NEAR(g.zero_angle, c.zero, 1e-9) << c.param->n << " " << c.value;
        ASSERT_TRUE(g.value_angle.has_value());
        EXPECT_NEAR(*g.value_angle, c.angle, 1e-9) << c.param->n << " " << c.value;
        EXPECT_EQ(g.arc_points, c.arc_points) << c.param->n << " " << c.value;

        // Drawn: the arc's points in the accent, or none.
        show(c.area, *c.param);
        put(c.area, *c.param, c.value);
        h.move_to(0, 0);
        h.frame();
        if (c.arc_points == 0)
            EXPECT_EQ(accent_vertices(), 0u) << c.param->n << " " << c.value;
        else
            EXPECT_GE(accent_vertices(), size_t(c.arc_points)) << c.param->n << " " << c.value;
    }
    EXPECT_FALSE(app::knob_geometry(level, std::nullopt).value_angle.has_value());
}

// The name is written when the field lets the keyboard go, also when the
// area's data arrived while the user was typing.
TEST_F(ControlsTest, NameFieldWritesTheNameWhenItLosesFocus) {
    for (const bool data_meanwhile : {false, true}) {
        h.after_update = [](app::EditorApp& app) {
            ui_test::in_test_window(test_window_pos, test_window_size, [&] { app::name_field(app, "an", 14.0f); });
        };
        h.frames(3);
        h.click_item("name:an");
        h.set_ctrl(true);
        h.key(ImGuiKey_A, true);
        h.frame();
        h.key(ImGuiKey_A, false);
        h.set_ctrl(false);
        h.frame();
        h.type(data_meanwhile ? "Deep Bass" : "Warm Bass");
        h.frame();
        EXPECT_TRUE(h.app().session.sound.pending_edits().empty()) << "applied while still typing";
        // A click elsewhere: the field lets go in the frame of the press,
        // the frame in which the area's data came.
        h.move_to(test_window_pos.x + 600, test_window_pos.y + 300);
        h.frame();
        if (data_meanwhile) {
            const auto& an = params::area_by_id(*h.app().session.params, "an");
            h.app().session.handle(midi::Data{an.address.linear(), std::vector<uint8_t>{'R', 'E', 'A', 'D'}, 0, UINT64_MAX / 2});
        }
        h.press();
        h.frame();
        h.release();
        h.frame();
        EXPECT_TRUE(h.app().session.sound.edited());
        ASSERT_TRUE(h.settle());
        const std::string want = data_meanwhile ? "Deep Bass" : "Warm Bass";
        EXPECT_EQ(params::area_name(h.unit_memory(), *h.app().session.params, "an"), want);
        EXPECT_EQ(params::area_name(h.app().session.image(), *h.app().session.params, "an"), want);
        h.frame();
        EXPECT_EQ(h.app().text_cache.at("an").text, want);
    }
}

// No two controls of a card look the same: over every group of every block of
// the map, the labels as drawn (two lines before a cut) differ.
TEST(ControlLabels, NoTwoControlsOfACardShowTheSameLabel) {
    UiHarness h(offline());
    h.frame();
    const auto& fonts = h.app().fonts;
    std::vector<std::string> clashes;
    for (const auto& [key, block] : h.app().session.params->blocks) {
        std::map<std::string, std::map<std::string, std::string>> shown;  // group -> visible label -> name
        for (const auto& p : block.params) {
            std::string visible;
            ImFont* font = nullptr;
            switch (app::control_kind(p)) {
                case ControlKind::knob:
                    for (const auto& line : app::controls::label_lines(fonts, app::Face::monospace, 11.0f,
                                                                       app::controls::label_of(p, std::nullopt, true),
                                                                       app::controls::box_width, font))
                        visible += line + "\n";
                    break;
                case ControlKind::toggle:
                    for (const auto& line : app::controls::label_lines(
                             fonts, app::Face::proportional, app::controls::small_label_size,
                             app::controls::label_of(p, std::nullopt, false), app::controls::box_width, font))
                        visible += line + "\n";
                    break;
                default:
                    continue;  // headings above buttons and lists are never cut
            }
            const std::string group = p.g.value_or("");
            auto [it, fresh] = shown[group].emplace(visible, p.n);
            if (!fresh) clashes.push_back(key + " / " + group + ": \"" + it->second + "\" and \"" + p.n + "\" both show " + visible);
        }
    }
    EXPECT_TRUE(clashes.empty()) << ::testing::PrintToString(clashes);
}

// An effect card shows its block's controls, then the slots of its current
// type: for every type, no label on the card twice (a type's "Level" beside
// the effect's own Level is named for the type).
TEST(ControlLabels, AnEffectCardShowsNoLabelTwiceWhateverItsType) {
    UiHarness h(offline());
    h.frame();
    const auto& fonts = h.app().fonts;
    const params::ParamMap& map = *h.app().session.params;
    // As the knob and the switch draw their labels; other controls' headings are never cut.
    const auto visible = [&](const params::Param& p, const std::string& label) {
        const bool knob = app::control_kind(p) == ControlKind::knob;
        if (!knob && app::control_kind(p) != ControlKind::toggle) return label;
        ImFont* font = nullptr;
        std::string shown;
        for (const auto& line : app::controls::label_lines(
                 fonts, knob ? app::Face::monospace : app::Face::proportional,
                 knob ? 11.0f : app::controls::small_label_size, label, app::controls::box_width, font))
            shown += (shown.empty() ? "" : "\n") + line;
        return shown;
    };
    std::vector<std::string> clashes;
    size_t lists = 0;
    for (unsigned card = 0; card < app::effect_card_count; ++card) {
        const char* key = app::effect_card(card).key;
        const auto fx = map.fx.find(key);
        if (fx == map.fx.end()) continue;
        for (const auto& [type_key, slots] : fx->second) {
            params::ProgramImage image;
            image.areas[key].assign(params::area_by_id(map, key).size, 0);
            if (type_key != "all") {
                ASSERT_TRUE(params::write_value(image, key, *params::find_param(map, key, "Type"), std::stoi(type_key)));
            }
            ASSERT_EQ(params::slot_list(map, image, key), &slots) << key << " type " << type_key;
            ++lists;
            std::map<std::string, std::string> shown;  // visible label -> what shows it
            for (const auto* p : app::block_params(map, key))
                shown.emplace(visible(*p, app::controls::label_of(*p, std::nullopt, true)), p->n);
            const auto labels = app::slot_labels(map, image, card, slots);
            for (size_t i = 0; i < slots.size(); ++i) {
                const params::Param param = params::slot_param(map, key, i, &slots[i]);
                const std::string text = visible(param, app::controls::label_of(param, labels[i], true));
                if (auto [it, fresh] = shown.emplace(text, slots[i].n); !fresh)
                    clashes.push_back(std::string(key) + " type " + type_key + ": \"" + it->second + "\" and slot \"" +
                                      slots[i].n + "\" both show " + text);
            }
        }
    }
    EXPECT_GT(lists, 0u);
    EXPECT_TRUE(clashes.empty()) << ::testing::PrintToString(clashes);
}

// A knob's tooltip gives the range in the value's own units.
TEST(KnobTooltip, GivesTheRangeInTheValuesUnits) {
    const params::ParamMap map = params::load_param_map();
    struct Case {
        const char* block;
        const char* name;
        int32_t value;
        const char* starts;
    };
    const Case cases[] = {
        {"progCommon", "Program Level", 100, "Program Level: 100\nFrom 0 to 127\n"},
        {"part", "Pan", 64, "Pan: C\nFrom L64 to R63\n"},
    };
    for (const auto& c : cases) {
        const params::Param* p = params::find_param(map, c.block, c.name);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_TRUE(app::knob_tooltip(*p, c.value).starts_with(c.starts)) << app::knob_tooltip(*p, c.value);
    }
}
