#include "options.hpp"

#include <charconv>
#include <string_view>

namespace jdxi_sim {
namespace {

std::optional<long> number(std::string_view text, long lo, long hi) {
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi) return std::nullopt;
    return value;
}

// "E01" -> (bank select LSB 0, program 0); "H64" -> (1, 127).
std::optional<Options::Program> program_code(std::string_view code) {
    static constexpr uint8_t bank_lsb[] = {64, 64, 65, 65, 0, 0, 1, 1};
    if (code.size() != 3 || code[0] < 'A' || code[0] > 'H') return std::nullopt;
    auto n = number(code.substr(1), 1, 64);
    if (!n) return std::nullopt;
    int bank = code[0] - 'A';
    return Options::Program{bank_lsb[bank], static_cast<uint8_t>((bank % 2) * 64 + *n - 1)};
}

}  // namespace

std::variant<Options, std::string> parse_options(int argc, const char* const* argv, const params::ParamMap& map) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            options.help = true;
            continue;
        }
        if (i + 1 >= argc) return std::string(flag) + " needs a value";
        std::string_view value = argv[++i];

        sim::AreaSet* areas = flag == "--drop"      ? &options.faults.drop
                              : flag == "--corrupt" ? &options.faults.corrupt
                              : flag == "--short"   ? &options.faults.short_reply
                              : flag == "--clock"   ? &options.faults.clock_bytes
                              : flag == "--ignore-writes" ? &options.faults.ignore_writes
                              : flag == "--slow"    ? &options.faults.delayed
                                                    : nullptr;
        if (areas) {
            if (value == "all") {
                areas->all = true;
            } else if (params::find_area(map, value)) {
                areas->ids.insert(std::string(value));
            } else {
                return "unknown area id \"" + std::string(value) + "\"";
            }
        } else if (flag == "--split" || flag == "--delay-ms" || flag == "--chunk") {
            auto n = number(value, flag == "--delay-ms" ? 0 : 1, 600000);
            if (!n) return std::string(flag) + " needs a positive number, not \"" + std::string(value) + "\"";
            if (flag == "--split") {
                options.faults.split = static_cast<unsigned>(*n);
            } else if (flag == "--chunk") {
                options.faults.chunk_bytes = static_cast<size_t>(*n);
            } else {
                options.faults.delay = std::chrono::milliseconds(*n);
            }
        } else if (flag == "--program") {
            options.program = program_code(value);
            if (!options.program) return "--program needs a code A01 ... H64, not \"" + std::string(value) + "\"";
        } else if (flag == "--log") {
            options.log_path = std::string(value);
        } else if (flag == "--dump-memory") {
            options.dump_path = std::string(value);
        } else {
            return "unknown option " + std::string(flag);
        }
    }
    // Without --slow, every reply is late.
    if (options.faults.delayed.ids.empty()) options.faults.delayed.all = true;
    return options;
}

}  // namespace jdxi_sim
