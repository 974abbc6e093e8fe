/*
 * Checks how the program turns its command line into one mode, and the help and version texts that
 * go with it. The words, program name first, go through choose_mode, and describe flattens the
 * Mode that comes back into a short string, so whole command lines can be compared in tables. One
 * table fixes single command lines and their outcome. The last test ties the help text to the
 * behaviour: one list of flags must match both the order of the help's rows and the winner of each
 * pair of flags. A change of precedence therefore has to be made in choose_mode, in the help and
 * in these tables together.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "main/dispatch.hpp"

using namespace entry;

namespace {
std::string describe(const Mode& m) {
    // The generic lambda is compiled once for each alternative of Mode, with V as the plain type,
    // without const or reference, so that is_same_v can match.
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            // The branches must be if constexpr: v.file, v.folder and v.word would not compile for
            // alternatives that lack them. The last else takes whatever is not listed, so a new
            // alternative without a branch of its own would pass as "version".
            if constexpr (std::is_same_v<V, OpenWindow>) return "window";
            else if constexpr (std::is_same_v<V, SelfTest>) return "selftest";
            else if constexpr (std::is_same_v<V, ListDevices>) return "listdev";
            else if constexpr (std::is_same_v<V, AudioTest>) return "audiotest";
            else if constexpr (std::is_same_v<V, SendFile>) return "send " + v.file;
            else if constexpr (std::is_same_v<V, DumpFile>) return "dump " + v.file;
            else if constexpr (std::is_same_v<V, BackupFolder>) return "backup " + v.folder;
            else if constexpr (std::is_same_v<V, SendWithoutFile>) return "send without file";
            else if constexpr (std::is_same_v<V, BackupWithoutFolder>) return "backup without folder";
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
    // Rank decides before position. In "--send --selftest" the second word outranks --send and
    // wins, although it stands where the file would; in "--send --help" it ranks lower, so --send
    // takes it as its file name. The same flag given twice keeps its first argument.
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
        {{"synthdesk", "--backup", "dir"}, "backup dir"},
        {{"synthdesk", "--backup"}, "backup without folder"},
        {{"synthdesk", "--backup", "--help"}, "backup --help"},
        {{"synthdesk", "--help", "--backup"}, "backup without folder"},
        {{"synthdesk", "--backup", "dir", "--dump", "x.syx"}, "dump x.syx"},
        {{"synthdesk", "--backup", "--send", "a.syx"}, "send a.syx"},
        {{"synthdesk", "--backup=dir"}, "unknown --backup=dir"},
        // --backup runs only on a command line it understands whole; its
        // folder may look like an option, other flags are no unknown ones.
        {{"synthdesk", "--backup", "dir", "--bogus"}, "unknown --bogus"},
        {{"synthdesk", "--bogus", "--backup", "dir"}, "unknown --bogus"},
        {{"synthdesk", "--backup", "dir", "-n"}, "unknown -n"},
        {{"synthdesk", "--backup", "-dir"}, "backup -dir"},
        {{"synthdesk", "--backup", "dir", "--version", "--backup", "other"}, "backup dir"},
        {{"synthdesk", "--backup", "dir", "notes"}, "backup dir"},
        {{"synthdesk", "--bogus", "--send", "a.syx"}, "send a.syx"},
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
        // The words are joined only to name the failing row; EXPECT_EQ lets the remaining rows run
        // after a failure.
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(describe(choose_mode(c.args)), c.mode) << joined;
    }
}

// "synthdesk MAJOR.MINOR.PATCH\n". Checked by hand: GoogleTest's regular
// expressions are a simple subset on Windows, and std::regex trips GCC 12's
// uninitialised-use warning under the address sanitizer.
bool is_version_line(const std::string& text) {
    const std::string prefix = "synthdesk ";
    // Searching backwards from position 0 can match only at the very start, which makes rfind a
    // prefix test.
    if (text.rfind(prefix, 0) != 0 || text.empty() || text.back() != '\n') return false;
    int numbers = 0;
    bool in_number = false;
    // The bound leaves out the final newline, already checked above. A newline further in, as in
    // "synthdesk 0.1.0\nmore\n", still reaches the last branch and is refused.
    for (size_t i = prefix.size(); i + 1 < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            // A number is counted at its first digit, so "10" counts once, not twice.
            if (!in_number) ++numbers;
            in_number = true;
        } else if (c == '.' && in_number) {
            // A dot is accepted only straight after a digit: "0..1.0" fails at its second dot.
            in_number = false;
        } else {
            return false;
        }
    }
    // Both halves are needed: "0.1" ends in a number but has two, while "0.1.0." has three but
    // ends after a dot.
    return numbers == 3 && in_number;
}

TEST(Dispatch, HelpNamesEveryModeAndVersionIsOneLine) {
    // The checker is tried on wrong lines first; one that accepted everything would make the check
    // of the real version text worthless.
    for (const char* wrong : {"synthdesk 0.1\n", "synthdesk 0.1.0", "synthdesk 0..1.0\n", "synthdesk 0.1.0.\n",
                              "synthdesk v0.1.0\n", "synthdesk 0.1.0\nmore\n"})
        EXPECT_FALSE(is_version_line(wrong)) << wrong;
    const std::string help = help_text();
    for (const char* flag : {"--selftest", "--listdev", "--audiotest", "--send FILE", "--dump FILE", "--backup DIR",
                             "--help", "--version"})
        EXPECT_THAT(help, testing::HasSubstr(flag));
    EXPECT_THAT(help, testing::HasSubstr("Without a mode it opens the editor window."));
    EXPECT_TRUE(is_version_line(version_text())) << version_text();
}

// The help lists the flags in the order in which they win, so a reader of it
// knows what a command line with two of them does.
TEST(Dispatch, HelpListsTheFlagsInTheOrderTheyWin) {
    // Listed from the strongest flag to the weakest; both loops below rely on this order.
    const struct {
        const char* flag;
        std::vector<std::string> words;  // the flag with its argument
        const char* mode;
    } flags[] = {
        {"--selftest", {"--selftest"}, "selftest"},   {"--listdev", {"--listdev"}, "listdev"},
        {"--audiotest", {"--audiotest"}, "audiotest"}, {"--send", {"--send", "a.syx"}, "send a.syx"},
        {"--dump", {"--dump", "d.syx"}, "dump d.syx"}, {"--backup", {"--backup", "dir"}, "backup dir"},
        {"--help", {"--help"}, "help"},                {"--version", {"--version"}, "version"},
    };
    const std::string help = help_text();
    size_t last = 0;
    for (const auto& f : flags) {
        // The line break, the indent and the trailing space pin the match to the flag's own row,
        // not to a mention in running text or to a longer flag with the same beginning.
        const size_t at = help.find(std::string("\n  ") + f.flag + " ");
        // This must stop the test: npos is the largest size_t, so it would pass the order check
        // below and then make the later flags fail.
        ASSERT_NE(at, std::string::npos) << f.flag;
        EXPECT_GT(at, last) << f.flag << " is listed out of order";
        last = at;
    }
    // Each pair is tried once, 28 for the eight flags.
    for (size_t earlier = 0; earlier < std::size(flags); ++earlier) {
        for (size_t later = earlier + 1; later < std::size(flags); ++later) {
            std::vector<std::string> args{"synthdesk"};
            // The weaker flag goes first, so a choice by position would give the wrong mode. Its
            // argument goes with it: a bare --backup followed by the words of a stronger flag
            // would not be a complete command of its own. For --dump against --send the line is
            // "synthdesk --dump d.syx --send a.syx", and "send a.syx" is expected.
            args.insert(args.end(), flags[later].words.begin(), flags[later].words.end());
            args.insert(args.end(), flags[earlier].words.begin(), flags[earlier].words.end());
            EXPECT_EQ(describe(choose_mode(args)), flags[earlier].mode)
                << flags[earlier].flag << " must win over " << flags[later].flag;
        }
    }
}
