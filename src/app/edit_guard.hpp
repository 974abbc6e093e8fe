#pragma once
// Edited work is never thrown away without a word: a program select, the
// previous/next arrows and a load that would replace an edited sound first ask
// "Keep your edits to A05?" with Save .syx…, Discard and Cancel. So does keeping
// a program auditioned from the library.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace app {

struct EditorApp;

// What replaces the sound once the user agreed.
struct SelectProgram {};                 // the program chosen in the menus
struct StepProgram {
    int delta = 0;                       // -1 previous, +1 next
};
struct LoadFile {
    std::filesystem::path path;
};
// The program auditioned from the library becomes the sound (one undo step
// leads back to the sound before).
struct KeepAuditioned {
    std::string label;  // the step's name
};
using Replacement = std::variant<SelectProgram, StepProgram, LoadFile, KeepAuditioned>;

struct EditGuard {
    std::optional<Replacement> waiting;  // asked about, not answered yet
    std::string question;                // "Keep your edits to A05?"
};

inline constexpr const char* guard_title = "Unsaved edits";
inline constexpr const char* guard_save_label = "Save .syx\u2026";
inline constexpr const char* guard_discard_label = "Discard";
inline constexpr const char* guard_cancel_label = "Cancel";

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
