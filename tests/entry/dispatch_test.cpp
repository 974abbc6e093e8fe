#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "main/dispatch.hpp"

using namespace entry;

namespace {
std::string describe(const Mode& m) {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, OpenWindow>) return "window";
            else if constexpr (std::is_same_v<V, SelfTest>) return "selftest";
            else if constexpr (std::is_same_v<V, ListDevices>) return "listdev";
            else if constexpr (std::is_same_v<V, AudioTest>) return "audiotest";
            else if constexpr (std::is_same_v<V, SendFile>) return "send " + v.file;
            else if constexpr (std::is_same_v<V, DumpFile>) return "dump " + v.file;
            else if constexpr (std::is_same_v<V, SendWithoutFile>) return "send without file";
            else if constexpr (std::is_same_v<V, UnknownOption>) return "unknown " + v.word;
            else if constexpr (std::is_same_v<V, ShowHelp>) return "help";
            else return "version";
        },
        m);
}
}  // namespace

TEST(Dispatch, FirstMatchingFlagWins) {
    struct Case {
        std::vector<std::string> args;
        const char* mode;
    };
    const Case cases[] = {
        {{"synthdesk"}, "window"},
        {{"synthdesk", "--selftest"}, "selftest"},
        {{"synthdesk", "--listdev", "--send", "a.syx"}, "listdev"},
        {{"synthdesk", "--send", "--selftest"}, "selftest"},
        {{"synthdesk", "--audiotest", "--selftest"}, "selftest"},
        {{"synthdesk", "--send", "a.syx"}, "send a.syx"},
        {{"synthdesk", "--send", "--dump"}, "send --dump"},
        {{"synthdesk", "--send", "a.syx", "--send", "b.syx"}, "send a.syx"},
        {{"synthdesk", "--send"}, "send without file"},
        {{"synthdesk", "--dump", "out.syx"}, "dump out.syx"},
        {{"synthdesk", "--dump"}, "selftest"},
        {{"synthdesk", "x", "--dump"}, "selftest"},
        {{"synthdesk", "--dump=out.syx"}, "unknown --dump=out.syx"},
        {{"synthdesk", "--SELFTEST"}, "unknown --SELFTEST"},
        {{"synthdesk", "--self"}, "unknown --self"},
        // --help and --version come after every other row: no older command
        // line changes its meaning.
        {{"synthdesk", "--help"}, "help"},
        {{"synthdesk", "--version"}, "version"},
        {{"synthdesk", "--version", "--help"}, "help"},
        {{"synthdesk", "--help", "--selftest"}, "selftest"},
        {{"synthdesk", "--version", "--listdev"}, "listdev"},
        {{"synthdesk", "--help", "--audiotest"}, "audiotest"},
        {{"synthdesk", "--send", "--help"}, "send --help"},
        {{"synthdesk", "--help", "--send"}, "send without file"},
        {{"synthdesk", "--dump", "--version"}, "dump --version"},
        {{"synthdesk", "--help", "--dump"}, "selftest"},
        {{"synthdesk", "-h"}, "unknown -h"},
        {{"synthdesk", "--HELP"}, "unknown --HELP"},
        {{"synthdesk", "--version=1"}, "unknown --version=1"},
        {{"synthdesk", "-V"}, "unknown -V"},
        // Without a mode the first word that looks like an option is refused;
        // a mode still wins over one, and other words are left to the window.
        {{"synthdesk", "--bogus"}, "unknown --bogus"},
        {{"synthdesk", "program.syx", "-x", "--bogus"}, "unknown -x"},
        {{"synthdesk", "--bogus", "--selftest"}, "selftest"},
        {{"synthdesk", "program.syx"}, "window"},
        {{"-synthdesk"}, "window"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(describe(choose_mode(c.args)), c.mode) << joined;
    }
}

TEST(Dispatch, HelpNamesEveryModeAndVersionIsOneLine) {
    const std::string help = help_text();
    for (const char* flag : {"--selftest", "--listdev", "--audiotest", "--send FILE", "--dump FILE", "--help",
                             "--version"})
        EXPECT_THAT(help, testing::HasSubstr(flag));
    EXPECT_THAT(help, testing::HasSubstr("Without a mode it opens the editor window."));
    // std::regex: GoogleTest's own matcher has only a simple syntax on Windows.
    EXPECT_TRUE(std::regex_match(version_text(), std::regex("synthdesk [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version_text();
}
