#pragma once
// Chooses what the process does from its command line.
#include <optional>
#include <string>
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
// --send as the last word: there is no file to send.
struct SendWithoutFile {};
struct ShowHelp {};
struct ShowVersion {};

using Mode = std::variant<OpenWindow, SelfTest, ListDevices, AudioTest, SendFile, DumpFile, SendWithoutFile, ShowHelp,
                          ShowVersion>;

// First matching flag wins, in the order --selftest, --listdev, --audiotest,
// --send, --dump, --help, --version; words match only exactly. Every word is
// scanned, the program path included.
Mode choose_mode(const std::vector<std::string>& args);

// What --help prints: the modes and what each does.
std::string help_text();
// What --version prints: "synthdesk " and the version.
std::string version_text();

}  // namespace entry
