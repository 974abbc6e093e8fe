#include <gtest/gtest.h>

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
            else return "send without file";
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
        {{"synthdesk", "--dump=out.syx"}, "window"},
        {{"synthdesk", "--SELFTEST"}, "window"},
        {{"synthdesk", "--self"}, "window"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(describe(choose_mode(c.args)), c.mode) << joined;
    }
}
