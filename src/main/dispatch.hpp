#pragma once
// Chooses what the process does from its command line.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace entry {

struct OpenWindow {};
struct SelfTest {};
struct ListDevices {};
struct AudioTest {};
struct SendFile {
    std::string file;
};
struct DumpFile {
    std::string file;
};
struct BackupFolder {
    std::string folder;
};
// --send as the last word: there is no file to send.
struct SendWithoutFile {};
// --backup as the last word: there is no folder to back up into.
struct BackupWithoutFolder {};
// No mode flag, but a word that starts with "-": a mistyped or unknown option.
struct UnknownOption {
    std::string word;
};
struct ShowHelp {};
struct ShowVersion {};

using Mode = std::variant<OpenWindow, SelfTest, ListDevices, AudioTest, SendFile, DumpFile, BackupFolder,
                          SendWithoutFile, BackupWithoutFolder, UnknownOption, ShowHelp, ShowVersion>;

// First matching flag wins, in the order --selftest, --listdev, --audiotest,
// --send, --dump, --backup, --help, --version (the order help_text lists them
// in); words match only exactly. Every word is scanned, the program path
// included. A mode's argument is the word right after its flag, whatever it
// looks like. Other words are ignored by the first five modes; --backup runs
// only when no other word looks like an option it does not know (a word
// starting with "-" that is no flag is an unknown option). Without any flag,
// the first word after the program path that starts with "-" is an unknown
// option; otherwise the window opens.
Mode choose_mode(const std::vector<std::string>& args);

// Exit status of a command line that names no mode correctly.
inline constexpr int usage_exit_status = 2;

// What --help prints: the modes and what each does.
std::string help_text();
// What a wrong command line prints (on standard error): "synthdesk: " and
// what is wrong, then the help.
std::string usage_error_text(std::string_view problem);
// What --version prints: "synthdesk " and the version.
std::string version_text();

}  // namespace entry
