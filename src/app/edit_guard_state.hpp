#pragma once
// What the question before edited work is replaced waits on: the replacement
// the user asked for, until answered (app/edit_guard.hpp asks).
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace app {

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
    std::string label;   // the step's name
    std::string origin;  // where the program came from: "\"SOFT PAD\" from the library"
};
// A program of the library onto a user slot (selected, sent, checked), or
// the walk of a backup's programs back onto theirs.
struct PutOnSlot {
    unsigned bank = 0, program = 0;
    std::filesystem::path file;
    std::string name;
};
struct RestoreBackup {
    std::filesystem::path folder;
};
using Replacement = std::variant<SelectProgram, StepProgram, LoadFile, KeepAuditioned, PutOnSlot, RestoreBackup>;

struct EditGuard {
    std::optional<Replacement> waiting;  // asked about, not answered yet
    std::string question;                // "Keep your edits to A05?"
};

}  // namespace app
