#pragma once
// Playing the selected part from the computer's keyboard: A W S E D F T G Y H
// U J K are C to C of the on-screen keyboard's octave, Z and X move the octave.
// One note-on per key press, its note-off on release; a window that loses the
// keyboard releases every held note (the toolkit then reports every key up).
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace app {

struct EditorApp;

// The highest octave the keyboards play from (Oct + and X stop there).
inline constexpr int octave_max = 7;

// The note a key plays (the key code is the letter, upper case) at `octave`;
// nothing for keys that play no note.
std::optional<uint8_t> computer_key_note(int key, int octave);

// Once per frame before the panels: presses become note-ons, releases
// note-offs. New presses are ignored while a text field has the keyboard, the
// search field is open, or Ctrl, Alt or Super is held; releases always count.
void play_computer_keys(EditorApp& app);
// The letter that plays `note` at `octave`, for printing on the on-screen key.
std::optional<char> computer_key_letter(uint8_t note, int octave);
// Whether the computer's keyboard plays notes now (no text field, search or
// modifier has it).
bool computer_keys_play(const EditorApp& app);
// The shortcuts, for the "?" panel: what to press, what it does.
struct Shortcut {
    const char* keys;
    const char* does;
};
extern const std::array<Shortcut, 5> shortcuts;
// True while a computer key holds `note` (the on-screen keys light for it).
bool computer_key_sounding(const EditorApp& app, uint8_t note);

}  // namespace app
