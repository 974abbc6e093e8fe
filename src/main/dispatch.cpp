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
    return OpenWindow{};
}

}  // namespace entry
