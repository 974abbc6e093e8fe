// Edited work is never replaced without a word: the arrows, Select and Load
// ask first, and each answer does what it says.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "app/controls/controls.hpp"
#include "app/edit_guard.hpp"
#include "params/syx_file.hpp"
#include "params/values.hpp"
#include "ui_harness.hpp"
#include "util/files.hpp"

using ui_test::UiHarness;

namespace {

// The process id and the running test's name go into the path, so test processes running side by
// side do not share a folder. current_test_info() is null outside a running test, so build a
// Folder only inside one, as a fixture member is.
struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("synthdesk-guard-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() { std::filesystem::remove_all(path); }
};

// Members go in reverse order, so the folder is deleted before the harness shuts down. level stays
// null until SetUp has connected.
struct GuardTest : ::testing::Test {
    UiHarness h;
    Folder folder;
    const params::Param* level = nullptr;

    // A fatal failure here makes gtest skip the test body, so the tests can use level without
    // checking that the connection worked.
    void SetUp() override {
        ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
        level = params::find_param(*h.app().session.params, "progCommon", "Program Level");
    }
    // The program the unit holds, as "A01".
    std::string unit_program() {
        // Messages still on their way to the unit would make its memory look old, so the harness
        // settles before the Setup area is read.
        h.settle();
        auto held = params::setup_to_program(h.unit_memory());
        return held ? params::program_label(held->first, held->second) : "none";
    }
    // The question depends on unsaved edits, so the helper checks that the change really marked
    // the sound as edited.
    void edit(int32_t value) {
        app::set_param(h.app(), "prog", *level, value);
        ASSERT_TRUE(h.app().session.sound.edited());
    }
    // The Discard button stands for the whole question. It has a place only once it has been laid
    // out, so let frames run after a click before calling this.
    bool asking() { return h.rect("guard_discard").has_value(); }
};

}  // namespace

TEST_F(GuardTest, AnUneditedSoundIsReplacedAtOnce) {
    const std::string before = unit_program();
    h.click_item("next");
    h.frames(2);
    EXPECT_FALSE(asking());
    EXPECT_NE(unit_program(), before);
}

// The arrows with edits: each answer.
TEST_F(GuardTest, EachAnswerBeforeTheNextProgram) {
    struct Case {
        const char* answer;
        bool save_dialog_answers;  // a path, or the dialog is cancelled
        bool replaced;
        bool saved;
    };
    const Case cases[] = {
        {"guard_cancel", false, false, false},
        {"guard_discard", false, true, false},
        {"guard_save", true, true, true},
        {"guard_save", false, false, false},  // the save dialog was cancelled
    };
    // Each round takes a new number, 11 to 14, so its edit differs from the last one and its file
    // is its own: the third round can only find 13.syx if it wrote it.
    int32_t value = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.save_dialog_answers ? " (saved)" : ""));
        edit(++value);
        const std::string before = unit_program();
        const auto file = folder.path / (std::to_string(value) + ".syx");
        h.click_item("next");
        h.frames(2);
        ASSERT_TRUE(asking());
        EXPECT_EQ(h.app().edit_guard.question, "Keep your edits to " + before + "?");
        EXPECT_EQ(unit_program(), before) << "nothing happens before the answer";
        // The answer must be queued before the click. With the queue empty the save dialog counts
        // as cancelled.
        if (c.save_dialog_answers) h.dialogs->answers.push_back(file);
        h.click_item(c.answer);
        h.frames(2);
        EXPECT_FALSE(asking());
        EXPECT_EQ(unit_program() != before, c.replaced);
        EXPECT_EQ(std::filesystem::exists(file), c.saved);
        if (c.saved) {
            // The file holds the edit.
            params::ProgramImage saved;
            params::load_syx(saved, *h.app().session.params, file, false);
            EXPECT_EQ(params::read_value(saved, "prog", *level), value);
        }
        if (!c.replaced) {
            EXPECT_TRUE(h.app().session.sound.edited()) << "the edits are still there";
        }
        // Going to the next program starts more work with the unit. The next round may edit only
        // once that is over.
        ASSERT_TRUE(h.run_until([&] { return h.app().session.sound.settled(); }, 20.0));
    }
}

// Select and Load ask the same way.
TEST_F(GuardTest, SelectAndLoadAskToo) {
    edit(33);
    const std::string before = unit_program();
    // The bank after the current one, wrapping from 7 to 0, is sure to differ from the loaded one,
    // so Select has a real change to ask about.
    h.app().session.sound.choose((h.app().session.sound.bank() + 1) % 8, 4);
    h.click_item("select");
    h.frames(2);
    ASSERT_TRUE(asking());
    h.click_item("guard_cancel");
    h.frames(2);
    EXPECT_EQ(unit_program(), before);

    // A copy is changed, so the editor keeps 33 while the file holds 99 and the two cannot be
    // confused below.
    params::ProgramImage other = h.app().session.image();
    (void)params::write_value(other, "prog", *level, 99);
    const auto file = folder.path / "other.syx";
    ASSERT_FALSE(util::write_file_atomic(file, params::syx_bytes(other, *h.app().session.params)));
    h.dialogs->answers.push_back(file);
    h.click_item("load");
    h.frames(2);
    ASSERT_TRUE(asking());
    EXPECT_EQ(params::read_value(h.app().session.image(), "prog", *level), 33) << "the file waits for the answer";
    h.click_item("guard_discard");
    ASSERT_TRUE(h.run_until([&] { return h.app().session.sound.status().text.rfind("Sent and verified", 0) == 0; }, 20.0))
        << h.app().session.sound.status().text;
    EXPECT_EQ(params::read_value(h.app().session.image(), "prog", *level), 99);
}
