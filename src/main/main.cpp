/*
 * Runs the one mode that choose_mode picks from the command line and makes its result the exit
 * status. The arguments become strings, the strings a Mode, and std::visit leads each alternative
 * to its own branch. Wrong command lines go to standard error through usage_error, while help and
 * version go to standard output with status 0.
 */
#include <iostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "console/console_modes.hpp"
#include "main/dispatch.hpp"
#include "main/window_shell.hpp"
#include "util/crash_report.hpp"

namespace {
int usage_error(std::string_view problem) {
    std::cerr << entry::usage_error_text(problem);
    return entry::usage_exit_status;
}
}  // namespace

int main(int argc, char** argv) {
    util::report_crashes("synthdesk");
    std::vector<std::string> args(argv, argv + argc);
    // The Mode is a temporary that lives until std::visit returns, so a mode may use its file or
    // folder by reference while it runs.
    return std::visit(
        [](const auto& mode) -> int {
            using M = std::decay_t<decltype(mode)>;
            // Only the branch for M is compiled, which is why mode.file may stand beside types
            // without it. A new alternative needs a branch here, or the lambda would end without a
            // value.
            if constexpr (std::is_same_v<M, entry::OpenWindow>) return entry::run_window();
            else if constexpr (std::is_same_v<M, entry::SelfTest>) return console::run_selftest();
            else if constexpr (std::is_same_v<M, entry::ListDevices>) return console::run_listdev();
            else if constexpr (std::is_same_v<M, entry::AudioTest>) return console::run_audiotest();
            else if constexpr (std::is_same_v<M, entry::SendFile>) return console::run_send(mode.file);
            else if constexpr (std::is_same_v<M, entry::DumpFile>) return console::run_dump(mode.file);
            else if constexpr (std::is_same_v<M, entry::BackupFolder>) return console::run_backup(mode.folder);
            else if constexpr (std::is_same_v<M, entry::SendWithoutFile>) return usage_error("--send needs a FILE");
            else if constexpr (std::is_same_v<M, entry::BackupWithoutFolder>) return usage_error("--backup needs a DIR");
            else if constexpr (std::is_same_v<M, entry::UnknownOption>) return usage_error("unknown option " + mode.word);
            else if constexpr (std::is_same_v<M, entry::ShowHelp>) {
                std::cout << entry::help_text();
                return 0;
            } else if constexpr (std::is_same_v<M, entry::ShowVersion>) {
                std::cout << entry::version_text();
                return 0;
            }
        },
        entry::choose_mode(args));
}
