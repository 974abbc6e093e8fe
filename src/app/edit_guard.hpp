#pragma once
// Edited work is never thrown away without a word: a program select, the
// previous/next arrows and a load that would replace an edited sound first ask
// "Keep your edits to A05?" with Save .syx…, Discard and Cancel. So does keeping
// a program auditioned from the library.
#include "app/edit_guard_state.hpp"

namespace app {

struct EditorApp;

inline constexpr const char* guard_title = "Unsaved edits";
inline constexpr const char* guard_save_label = "Save .syx\u2026";
inline constexpr const char* guard_library_label = "Save to library";
inline constexpr const char* guard_discard_label = "Discard";
inline constexpr const char* guard_cancel_label = "Cancel";

// "Save .syx" and "Load .syx" through the dialogs (a load through the question).
void save_file(EditorApp& app);
void load_file(EditorApp& app);

// Carries out the replacement at once, or asks first when the sound holds edits.
void replace_sound(EditorApp& app, Replacement replacement);
// The question, while one waits; called once a frame after the page.
void edit_guard_window(EditorApp& app);

inline constexpr const char* meeting_title = "The JD-Xi holds another sound";
inline constexpr const char* meeting_send_label = "Send my sound";
inline constexpr const char* meeting_take_label = "Take the JD-Xi's";
inline constexpr const char* meeting_take_step = "The JD-Xi's sound";
// When the editor met the unit holding another sound than the unsaved work:
// send the work to it, or take its sound (Ctrl+Z goes back to the work).
void meeting_window(EditorApp& app);

}  // namespace app
