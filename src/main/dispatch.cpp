/*
 * Turns the argument list into one Mode value and builds the texts for help, the version and a
 * wrong command line. choose_mode looks for one flag after another with find_flag, takes the word
 * behind a flag where the mode needs one, and asks unknown_option about words that are in no
 * flag's place. Nothing here prints or starts a mode; the caller does both with what it gets back.
 */
#include "main/dispatch.hpp"

#include <algorithm>

namespace entry {

namespace {

// Every flag, in the order in which they win.
constexpr const char* flags[] = {"--selftest", "--listdev", "--audiotest", "--send",
                                 "--dump",     "--backup",  "--help",      "--version"};

// Gives the position rather than a yes or no, so that the caller can take the word behind the
// flag. Position 0 still counts as found: an optional is true whenever it holds a value.
std::optional<size_t> find_flag(const std::vector<std::string>& args, const char* flag) {
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == flag) return i;
    return std::nullopt;
}

// The first word after the program path that looks like an option but is
// none, leaving out the word at `argument` (a flag's argument).
std::optional<std::string> unknown_option(const std::vector<std::string>& args,
                                          std::optional<size_t> argument = std::nullopt) {
    for (size_t i = 1; i < args.size(); ++i) {
        // An empty `argument` equals no index, so then no word is left out. A lone "-" counts as
        // an option too.
        if (i == argument || !args[i].starts_with("-")) continue;
        if (std::ranges::find(flags, args[i]) == std::end(flags)) return args[i];
    }
    return std::nullopt;
}

}  // namespace

// The order of these tests decides which mode wins; the flags table only tells known words from
// unknown ones. A new flag needs both: with a table entry alone it would fall through to
// OpenWindow.
Mode choose_mode(const std::vector<std::string>& args) {
    if (find_flag(args, "--selftest")) return SelfTest{};
    if (find_flag(args, "--listdev")) return ListDevices{};
    if (find_flag(args, "--audiotest")) return AudioTest{};
    if (auto i = find_flag(args, "--send")) {
        // For {"synthdesk", "--send", "a.syx"} i is 1, and 2 < 3 makes "a.syx" the file; without
        // the last word 2 < 2 fails.
        if (*i + 1 < args.size()) return SendFile{args[*i + 1]};
        return SendWithoutFile{};
    }
    if (auto i = find_flag(args, "--dump")) {
        if (*i + 1 < args.size()) return DumpFile{args[*i + 1]};
        return SelfTest{};
    }
    if (auto i = find_flag(args, "--backup")) {
        if (*i + 1 >= args.size()) return BackupWithoutFolder{};
        // It writes a folder and selects programs on the unit: a word it does
        // not know may have been meant to change that, so it does not run.
        if (auto word = unknown_option(args, *i + 1)) return UnknownOption{*word};
        return BackupFolder{args[*i + 1]};
    }
    if (find_flag(args, "--help")) return ShowHelp{};
    if (find_flag(args, "--version")) return ShowVersion{};
    if (auto word = unknown_option(args)) return UnknownOption{*word};
    return OpenWindow{};
}

std::string help_text() {
    return "Usage: synthdesk [MODE]\n"
           "Editor for the Roland JD-Xi synthesizer. Without a mode it opens the editor window.\n"
           "\n"
           "Modes (the first one found on the command line runs):\n"
           "  --selftest      read the unit, print area names, write, read back and\n"
           "                  restore the analog LFO rate, report the audio input\n"
           "  --listdev       list audio outputs and whether the JD-Xi audio input is present\n"
           "  --audiotest     play one note on the unit and print the input's peak levels\n"
           "  --send FILE     send a .syx file to the unit and verify it by reading back\n"
           "  --dump FILE     read the unit and write its program to FILE as .syx\n"
           "                  (without FILE it runs the self-test)\n"
           "  --backup DIR    read every user program (E01 to H64) into DIR, one .syx file\n"
           "                  each named after the program, then select the program that\n"
           "                  was selected before; DIR is created when missing, and one\n"
           "                  that holds a backup already gets a new dated folder inside;\n"
           "                  Ctrl+C stops after the program being read\n"
           "  --help          print this text\n"
           "  --version       print the version\n"
           "\n"
           "Exit status: 0 when a mode runs to its end, 1 when it gives up on the unit,\n"
           "a transfer or a file fails (for --backup: a program not read whole) or the\n"
           "window cannot open, 2 for a wrong command line, 101 on an internal failure.\n";
}

// The view is copied into a string because + does not join a string and a string_view before
// C++26.
std::string usage_error_text(std::string_view problem) {
    return "synthdesk: " + std::string(problem) + "\n" + help_text();
}

std::string version_text() { return std::string("synthdesk ") + SYNTHDESK_VERSION + "\n"; }

}  // namespace entry
