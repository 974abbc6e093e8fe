// Playing the selected part from the computer's keyboard: which key plays
// which note, one note-on per press, the note-off on release, the release of
// every note when the window loses the keyboard, and silence while a text
// field has it.
#include "app/computer_keys.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "app/bottom_bar.hpp"
#include "midi/thru.hpp"
#include "ui_harness.hpp"

using ui_test::Bytes;
using ui_test::UiHarness;

namespace {


class ComputerKeys : public ui_test::PlayingAnalog {
protected:
    void tap(char key) {
        h.key(key, true);
        h.frame();
        h.key(key, false);
        h.frame();
    }
};

}  // namespace

TEST(ComputerKeyNotes, RowFromAToKPlaysCToCOfTheOctave) {
    struct Case {
        char key;
        int octave;
        int note;
    };
    for (Case c : {Case{'A', 4, 60}, Case{'W', 4, 61}, Case{'H', 4, 69}, Case{'K', 4, 72}, Case{'A', 0, 12},
                   Case{'K', 7, 108}}) {
        EXPECT_EQ(app::computer_key_note(c.key, c.octave), std::optional<uint8_t>(uint8_t(c.note)))
            << c.key << " at octave " << c.octave;
    }
    for (char key : {'Q', 'Z', 'X', 'L', 'a'}) EXPECT_EQ(app::computer_key_note(key, 4), std::nullopt) << key;
}

TEST_F(ComputerKeys, PressAndReleaseSendNoteOnAndOffOnThePartsChannel) {
    tap('A');
    tap('W');
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.notes_received(), (std::vector<Bytes>{on(60), off(60), on(61), off(61)}));
}

TEST_F(ComputerKeys, HeldKeySendsOneNoteOnAndLightsItsKey) {
    h.key('D', true);
    h.frames(40);
    // The on-screen E4 is painted in the held colour.
    const auto r = *h.rect("keyboard");
    const auto keys = app::keyboard_keys(r.x0, r.y0, r.x1 - r.x0, h.app().octave);
    const auto& e4 = *std::find_if(keys.begin(), keys.end(), [](const auto& k) { return k.note == 64; });
    const ImU32 held = app::Rgb{0xFF5C4D}.u32();
    bool lit = false;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; i < data->CmdListsCount; ++i)
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
            if (v.col == held && v.pos.x > e4.x0 + 2 && v.pos.x < e4.x1 - 2 && v.pos.y > e4.y0) lit = true;
    EXPECT_TRUE(lit);
    h.key('D', false);
    h.frames(2);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.notes_received(), (std::vector<Bytes>{on(64), off(64)}));
    EXPECT_TRUE(h.app().computer_keys.empty());
}

TEST_F(ComputerKeys, ZAndXMoveTheOctaveWithinItsRangeAndHeldNotesEndAsPlayed) {
    h.key('A', true);
    h.frame();
    tap('X');
    EXPECT_EQ(h.app().octave, 5);
    h.key('A', false);
    h.frame();
    tap('A');
    for (int i = 0; i < 8; ++i) tap('Z');
    EXPECT_EQ(h.app().octave, 0);
    for (int i = 0; i < 9; ++i) tap('X');
    EXPECT_EQ(h.app().octave, 7);
    ASSERT_TRUE(h.settle());
    // The note played before the octave changed ends as it began.
    EXPECT_EQ(h.notes_received(), (std::vector<Bytes>{on(60), off(60), on(72), off(72)}));
}

TEST_F(ComputerKeys, LosingTheWindowFocusReleasesEveryHeldNote) {
    h.key('A', true);
    h.key('G', true);
    h.frame();
    h.io().AddFocusEvent(false);
    h.frames(3);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.notes_received(), (std::vector<Bytes>{on(60), on(67), off(60), off(67)}));
    EXPECT_TRUE(h.app().computer_keys.empty());
}

TEST_F(ComputerKeys, NothingPlaysWhileATextFieldHasTheKeyboardOrWithCtrl) {
    h.click_item("name:prog");
    h.frame();
    tap('A');
    tap('X');
    EXPECT_EQ(h.app().octave, 4);
    // Away from the field (Escape leaves it), keys play again, but not with Ctrl.
    h.key(ImGuiKey_Escape, true);
    h.frame();
    h.key(ImGuiKey_Escape, false);
    h.frames(2);
    h.set_ctrl(true);
    tap('S');
    h.set_ctrl(false);
    h.frame();
    tap('S');
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.notes_received(), (std::vector<Bytes>{on(62), off(62)}));
}

TEST_F(ComputerKeys, ReleaseCountsEvenWhenATextFieldTookTheKeyboard) {
    h.key('A', true);
    h.frame();
    h.click_item("name:prog");
    h.key('A', false);
    h.frames(2);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.notes_received(), (std::vector<Bytes>{on(60), off(60)}));
}
