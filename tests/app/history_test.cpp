// Undo and redo: how changes group into steps, what an undo or a redo queues
// for the unit and leaves in the image, and what clears the history.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/history_keys.hpp"
#include "app/controls/controls.hpp"
#include "model/history.hpp"
#include "params/syx_file.hpp"
#include "params/values.hpp"
#include "ui_harness.hpp"
#include "util/files.hpp"

using model::Gesture;
using model::History;
using model::HistoryChange;
using ui_test::Bytes;
using ui_test::UiHarness;
using ui_test::test_accent;
using ui_test::test_window_pos;
using ui_test::test_window_size;

namespace {


using Queued = std::vector<midi::EditBatcher::Entry>;

// Each test starts from the same state: unit read, history empty, program level at 10 and partial
// cutoff at 40. The expected undo values in the tests below count from those two numbers.
struct HistoryTest : ::testing::Test {
    UiHarness h;
    const params::Param* level = nullptr;   // prog, 0-127
    const params::Param* cutoff = nullptr;  // d1p0, 0-127

    void SetUp() override {
        ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
        level = params::find_param(*h.app().session.params, "progCommon", "Program Level");
        cutoff = params::find_param(*h.app().session.params, "snPartial", "Cutoff");
        ASSERT_TRUE(level && cutoff);
        // The controls are drawn again on every update, so clicks and drags find them in a fixed
        // window. The lambda dereferences level and cutoff, so both must be found before it is
        // set.
        h.after_update = [this](app::EditorApp& app) {
            ui_test::in_test_window(test_window_pos, test_window_size, [&] {
                app::param_control(app, "prog", *level, test_accent);
                ImGui::SameLine();
                app::param_control(app, "d1p0", *cutoff, test_accent);
                ImGui::SameLine();
                app::name_field(app, "an", 14.0f);
            });
        };
        // These starting values go straight into the image and not through set_param, so they add
        // no step; otherwise the size checks and "nothing left to undo" would count them.
        put("prog", *level, 10);
        put("d1p0", *cutoff, 40);
        ASSERT_TRUE(h.settle());
        h.clear_unit_log();
    }

    void put(const char* area, const params::Param& p, int32_t v) {
        ASSERT_TRUE(params::write_value(h.app().session.sound.image_for_test(), area, p, v).has_value());
    }
    std::optional<int32_t> in_editor(const char* area, const params::Param& p) {
        return params::read_value(h.app().session.image(), area, p);
    }
    // The queue holds linear addresses, so the offset within the area is added to the area's
    // linear base.
    uint32_t address(const char* area, size_t offset) {
        return params::area_by_id(*h.app().session.params, area).address.linear() + uint32_t(offset);
    }
    // The whole queue expected after changing one parameter: a single entry with one data byte.
    // This suits only parameters stored in one byte, as both used here are (0-127).
    Queued entry(const char* area, const params::Param& p, uint8_t value) {
        return {{address(area, p.o), Bytes{value}}};
    }
    // Lets every queued edit leave, so the next check sees only what follows.
    void flush() {
        h.frames(2, 16.0);
        ASSERT_TRUE(h.app().session.sound.pending_edits().empty());
    }
    // A key with Ctrl (and Shift) held, in one frame; the queue as it stands after it.
    Queued press(ImGuiKey key, bool shift = false) {
        // Emptying the queue first means that what is returned comes from this key press alone.
        flush();
        h.set_ctrl(true);
        h.set_shift(shift);
        h.key(key, true);
        h.frame();
        // A copy, taken before the later frames can send the edits and empty the queue.
        Queued queued = h.app().session.sound.pending_edits();
        h.key(key, false);
        h.set_ctrl(false);
        h.set_shift(false);
        h.frame(1.0);  // too soon for a flush
        return queued;
    }
    // Clicks a text field and selects its text (Ctrl+A).
    void select_all_in(const std::string& field) {
        // The click gives the field the keyboard before Ctrl+A is sent. The last frame lets the
        // release be seen, so that text typed next replaces the selection and is not taken as a
        // shortcut.
        h.click_item(field);
        h.set_ctrl(true);
        h.key(ImGuiKey_A, true);
        h.frame();
        h.key(ImGuiKey_A, false);
        h.set_ctrl(false);
        h.frame();
    }
    // The fallback text makes a missing step show up as a readable mismatch.
    std::string undo_tip() { return app::undo_tooltip(h.app()).value_or("(none)"); }
};

TEST_F(HistoryTest, KnobDragIsOneStepUndoneAndRedone) {
    // Controls are found by area id and parameter offset, joined by a colon.
    ImVec2 at = h.centre("prog:" + std::to_string(level->o));
    h.drag(at.x, at.y, at.x, at.y - 90, 6);  // 10 + 63.5: 74, through several values
    ASSERT_EQ(in_editor("prog", *level), 74);
    EXPECT_EQ(h.app().session.sound.history().size(), 1u);
    EXPECT_EQ(undo_tip(), "Undo Program Level (Program)");

    // The drag passed through several values, yet the undo queues one entry: the step keeps the
    // value before the drag and the one at its end, not those between.
    EXPECT_EQ(press(ImGuiKey_Z), entry("prog", *level, 10));
    EXPECT_EQ(in_editor("prog", *level), 10);
    EXPECT_EQ(app::redo_tooltip(h.app()), "Redo Program Level (Program)");
    EXPECT_EQ(press(ImGuiKey_Z, true), entry("prog", *level, 74));
    EXPECT_EQ(in_editor("prog", *level), 74);
    // Undone once more so that Ctrl+Y has something to redo; Ctrl+Shift+Z was checked just above.
    EXPECT_EQ(press(ImGuiKey_Z), entry("prog", *level, 10));
    EXPECT_EQ(press(ImGuiKey_Y), entry("prog", *level, 74));
    EXPECT_TRUE(press(ImGuiKey_Y).empty()) << "nothing left to redo";

    // A second drag on the same knob is a step of its own.
    h.drag(at.x, at.y, at.x, at.y + 18, 2);
    // 90 pixels gave 63.5, so 18 pixels down give 12.7: 74 - 12.7 = 61.3, stored as 61.
    EXPECT_EQ(in_editor("prog", *level), 61);
    EXPECT_EQ(h.app().session.sound.history().size(), 2u);
    // Back to 74, where the first drag ended, and not to 10: the two drags did not join.
    EXPECT_EQ(press(ImGuiKey_Z), entry("prog", *level, 74));
    // Queued edits reach the simulated unit only after some frames, so its memory is compared once
    // everything has settled.
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(params::read_value(h.unit_memory(), "prog", *level), 74);
}

TEST_F(HistoryTest, WheelTurnsWithinHalfASecondAreOneStep) {
    ImVec2 at = h.centre("d1p0:" + std::to_string(cutoff->o));
    h.move_to(at.x, at.y);
    h.frame();
    // The waiting frame moves the clock before the wheel event is given, and the next frame
    // handles it. The wait therefore counts towards the gap since the turn before.
    auto turn = [&](float dy, double wait_ms) {
        h.frame(wait_ms);
        h.wheel(dy);
        h.frame();
    };
    turn(1, 16);    // 41
    turn(1, 300);   // 42
    turn(1, 450);   // 43: each within 0.5 s of the one before
    turn(-1, 600);  // 42: a new burst
    turn(-1, 100);  // 41
    ASSERT_EQ(in_editor("d1p0", *cutoff), 41);
    EXPECT_EQ(h.app().session.sound.history().size(), 2u);
    EXPECT_EQ(undo_tip(), "Undo Cutoff (Digital 1 partial 1)");

    // The first undo takes back the whole second burst (43 to 41), the next one the whole first
    // burst (40 to 43).
    EXPECT_EQ(press(ImGuiKey_Z), entry("d1p0", *cutoff, 43));
    EXPECT_EQ(in_editor("d1p0", *cutoff), 43);
    EXPECT_EQ(press(ImGuiKey_Z), entry("d1p0", *cutoff, 40));
    EXPECT_EQ(in_editor("d1p0", *cutoff), 40);
    EXPECT_TRUE(press(ImGuiKey_Z).empty()) << "nothing left to undo";
    EXPECT_EQ(in_editor("d1p0", *cutoff), 40);
    // Only one of the two undone steps is redone, so the second burst is still waiting to be
    // redone when the new change below arrives.
    EXPECT_EQ(press(ImGuiKey_Z, true), entry("d1p0", *cutoff, 43));
    EXPECT_EQ(in_editor("d1p0", *cutoff), 43);

    // A new change after an undo drops what could have been redone.
    h.app().session.sound.history().next_from(Gesture::single);
    app::set_param(h.app(), "d1p0", *cutoff, 99);
    EXPECT_FALSE(app::redo_tooltip(h.app()).has_value());
    // The two steps are the redone burst, 40 to 43, and the new change, 43 to 99. The burst from
    // 43 to 41 is gone.
    EXPECT_EQ(h.app().session.sound.history().size(), 2u);
    EXPECT_EQ(press(ImGuiKey_Z), entry("d1p0", *cutoff, 43));
}

TEST_F(HistoryTest, TypedEntryIsOneStep) {
    ImVec2 at = h.centre("prog:" + std::to_string(level->o));
    h.double_click(at.x, at.y);
    ASSERT_TRUE(h.app().typed_entry.has_value());
    h.frames(3);
    h.type("100");
    h.frame();
    h.click_item("typed_set");
    ASSERT_EQ(in_editor("prog", *level), 100);
    EXPECT_EQ(h.app().session.sound.history().size(), 1u);

    EXPECT_EQ(press(ImGuiKey_Z), entry("prog", *level, 10));
    EXPECT_EQ(in_editor("prog", *level), 10);
    EXPECT_EQ(press(ImGuiKey_Y), entry("prog", *level, 100));
    EXPECT_EQ(in_editor("prog", *level), 100);
}

TEST_F(HistoryTest, NameEditsAreOneStepEach) {
    const auto& map = *h.app().session.params;
    // Copied out of the image, since the edit below overwrites these bytes. A name takes up the
    // first 12 bytes of its area.
    const Bytes old_name = [&] {
        const auto& an = *h.app().session.image().get("an");
        return Bytes(an.begin(), an.begin() + 12);
    }();
    const std::string old_text = params::area_name(h.app().session.image(), map, "an");
    // Nine characters filled up with spaces to 12, because a name is sent at its full length.
    const Bytes new_name{'W', 'a', 'r', 'm', ' ', 'B', 'a', 's', 's', ' ', ' ', ' '};

    select_all_in("name:an");
    h.type("Warm Bass");
    h.frame();
    h.click(test_window_pos.x + 600, test_window_pos.y + 300);  // the field lets go: the name is written
    ASSERT_EQ(params::area_name(h.app().session.image(), map, "an"), "Warm Bass");
    EXPECT_EQ(h.app().session.sound.history().size(), 1u);
    EXPECT_EQ(undo_tip(), "Undo Name (Analog)");

    // A name is undone as one entry of 12 bytes from the start of the area, whichever characters
    // changed.
    EXPECT_EQ(press(ImGuiKey_Z), (Queued{{address("an", 0), old_name}}));
    EXPECT_EQ(params::area_name(h.app().session.image(), map, "an"), old_text);
    h.frame();
    EXPECT_EQ(h.app().text_cache.at("an").text, old_text) << "the field shows the name put back";
    EXPECT_EQ(press(ImGuiKey_Z, true), (Queued{{address("an", 0), new_name}}));
    EXPECT_EQ(params::area_name(h.app().session.image(), map, "an"), "Warm Bass");

    // The program name is written as it is typed; all of one typing is one step.
    const std::string old_program = params::area_name(h.app().session.image(), map, "prog");
    select_all_in("program_name");
    // One character per frame makes the field write the name several times, which gives the
    // history separate changes to join.
    for (char c : std::string("LEAD")) {
        h.type(std::string(1, c));
        h.frame();
    }
    h.click(test_window_pos.x + 600, test_window_pos.y + 300);
    ASSERT_EQ(params::area_name(h.app().session.image(), map, "prog"), "LEAD");
    EXPECT_EQ(h.app().session.sound.history().size(), 2u);
    EXPECT_EQ(undo_tip(), "Undo Name (Program)");
    press(ImGuiKey_Z);
    EXPECT_EQ(params::area_name(h.app().session.image(), map, "prog"), old_program);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(params::area_name(h.unit_memory(), map, "prog"), old_program);
    EXPECT_EQ(params::area_name(h.unit_memory(), map, "an"), "Warm Bass");
}

TEST_F(HistoryTest, ButtonsNameTheStepAndUndoLikeTheKeys) {
    EXPECT_TRUE(h.rect("undo").has_value());
    app::set_param(h.app(), "d1p0", *cutoff, 77);
    h.frame();
    h.click_item("undo");
    EXPECT_EQ(in_editor("d1p0", *cutoff), 40);
    h.click_item("redo");
    EXPECT_EQ(in_editor("d1p0", *cutoff), 77);
}

TEST_F(HistoryTest, ProgramSelectAndLoadClearTheHistoryAReadDoesNot) {
    auto edit = [&] {
        // Adding 50 modulo 128 stays within 0-127 and differs from any value in that range: 40
        // becomes 90, and 90 becomes 12. An edit that changed nothing would add no step, and the
        // check below would fail.
        app::set_param(h.app(), "d1p0", *cutoff, (in_editor("d1p0", *cutoff).value_or(0) + 50) % 128);
        ASSERT_EQ(h.app().session.sound.history().size(), 1u);
    };
    edit();
    h.click_item("read");
    ASSERT_TRUE(h.connect_and_read());
    EXPECT_EQ(h.app().session.sound.history().size(), 1u) << "a read keeps the history";

    // The edits are thrown away on purpose: the question before is answered.
    auto discard = [&] {
        h.frame();
        // The question appears only when there are edits to lose, so its button is clicked only if
        // it is there.
        if (h.rect("guard_discard")) h.click_item("guard_discard");
    };
    h.click_item("select");
    discard();
    EXPECT_EQ(h.app().session.sound.history().size(), 0u);
    ASSERT_TRUE(h.connect_and_read());

    edit();
    // The process id keeps test runs going on at the same time from sharing the file.
    const auto file = std::filesystem::temp_directory_path() / ("synthdesk-history-" + std::to_string(::getpid()));
    // The returned optional holds an error, so an empty one means the file was written.
    ASSERT_FALSE(util::write_file_atomic(file, params::syx_bytes(h.app().session.image(), *h.app().session.params)).has_value());
    // The answer has to be waiting before the click, which opens the file dialog.
    h.dialogs->answers.push_back(file);
    h.click_item("load");
    discard();
    std::filesystem::remove(file);
    EXPECT_EQ(h.app().session.sound.history().size(), 0u);
    EXPECT_FALSE(app::undo_tooltip(h.app()).has_value());
}

TEST(HistorySteps, KeepsTheLatestThousandAndJoinsOnlyLikeGestures) {
    History history;
    // Times are handed to record, so the gaps are exact and nothing has to wait for a real clock.
    const auto t0 = History::Clock::time_point{} + std::chrono::hours(1);
    auto change = [](uint8_t before, uint8_t after) { return HistoryChange{"prog", 16, {before}, {after}}; };
    // Five more than fit, all with the same key and time. None of them join, so steps 0 to 4 drop
    // out and "step 5" is the oldest left. The values wrap from 127 to 0, so before and after
    // always differ.
    for (int i = 0; i < int(History::capacity) + 5; ++i)
        history.record(change(uint8_t(i % 128), uint8_t((i + 1) % 128)), "step " + std::to_string(i), "prog:16", t0);
    EXPECT_EQ(history.size(), History::capacity);
    size_t undone = 0;
    const model::HistoryStep* last = nullptr;
    // The undo returns null once nothing is left. The last step is read after the loop, so an
    // undone step has to stay stored.
    while (const auto* step = history.undo()) {
        last = step;
        ++undone;
    }
    EXPECT_EQ(undone, History::capacity);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->label, "step 5");

    struct Case {
        const char* what;
        Gesture first, second;
        bool new_hold;            // a press between the two
        const char* second_key;
        std::chrono::milliseconds gap;
        size_t steps;
    };
    // Between them the cases fix the rules: a hold joins however long it lasts until a new press,
    // a wheel burst joins up to and including 500 ms on the same key, single changes never join,
    // and neither do different gestures.
    const Case cases[] = {
        {"one hold", Gesture::hold, Gesture::hold, false, "k", std::chrono::milliseconds(5000), 1},
        {"two holds", Gesture::hold, Gesture::hold, true, "k", std::chrono::milliseconds(10), 2},
        {"wheel burst", Gesture::wheel, Gesture::wheel, false, "k", std::chrono::milliseconds(500), 1},
        {"wheel after a pause", Gesture::wheel, Gesture::wheel, false, "k", std::chrono::milliseconds(501), 2},
        {"wheel on another control", Gesture::wheel, Gesture::wheel, false, "other", std::chrono::milliseconds(10), 2},
        {"two clicks", Gesture::single, Gesture::single, false, "k", std::chrono::milliseconds(10), 2},
        {"hold then wheel", Gesture::hold, Gesture::wheel, false, "k", std::chrono::milliseconds(10), 2},
    };
    for (const auto& c : cases) {
        History h;
        h.begin_hold();
        h.next_from(c.first);
        h.record(change(1, 2), "a", "k", t0);
        // A second begin_hold is what parts two holds; next_from with the same gesture does not,
        // as the "one hold" case shows.
        if (c.new_hold) h.begin_hold();
        h.next_from(c.second);
        h.record(change(2, 3), "b", c.second_key, t0 + c.gap);
        EXPECT_EQ(h.size(), c.steps) << c.what;
        if (c.steps == 1) {
            // Joined changes to the same bytes become one: 1 to 2 and 2 to 3 leave 1 to 3, so a
            // single undo goes back to the start.
            ASSERT_EQ(h.undo_step()->changes.size(), 1u) << c.what;
            EXPECT_EQ(h.undo_step()->changes[0].before, Bytes{1}) << c.what;
            EXPECT_EQ(h.undo_step()->changes[0].after, Bytes{3}) << c.what;
        }
    }

    // A change whose bytes are the same before and after is not recorded, so no undo step seems to
    // do nothing.
    History unchanged;
    unchanged.record(change(4, 4), "no change", "k", t0);
    EXPECT_EQ(unchanged.size(), 0u);
}

}  // namespace
