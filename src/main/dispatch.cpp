#include "main/dispatch.hpp"

#include <algorithm>

namespace entry {

namespace {
std::optional<size_t> find_flag(const std::vector<std::string>& args, const char* flag) {
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == flag) return i;
    return std::nullopt;
}
}  // namespace

Mode choose_mode(const std::vector<std::string>& args) {
    if (find_flag(args, "--selftest")) return SelfTest{};
    if (find_flag(args, "--listdev")) return ListDevices{};
    if (find_flag(args, "--audiotest")) return AudioTest{};
    if (auto i = find_flag(args, "--send")) {
        if (*i + 1 < args.size()) return SendFile{args[*i + 1]};
        return SendWithoutFile{};
    }
    if (auto i = find_flag(args, "--dump")) {
        if (*i + 1 < args.size()) return DumpFile{args[*i + 1]};
        return SelfTest{};
    }
    if (auto i = find_flag(args, "--backup")) {
        if (*i + 1 < args.size()) return BackupFolder{args[*i + 1]};
        return BackupWithoutFolder{};
    }
    if (find_flag(args, "--help")) return ShowHelp{};
    if (find_flag(args, "--version")) return ShowVersion{};
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i].starts_with("-")) return UnknownOption{args[i]};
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
           "                  was selected before; DIR is created when missing\n"
           "  --help          print this text\n"
           "  --version       print the version\n"
           "\n"
           "Exit status: 0 when a mode runs to its end, 1 when it gives up on the unit,\n"
           "a transfer or a file fails (for --backup: a program not read whole) or the\n"
           "window cannot open, 2 for a wrong command line, 101 on an internal failure.\n";
}

std::string usage_error_text(std::string_view problem) {
    return "synthdesk: " + std::string(problem) + "\n" + help_text();
}

std::string version_text() { return std::string("synthdesk ") + SYNTHDESK_VERSION + "\n"; }

}  // namespace entry
