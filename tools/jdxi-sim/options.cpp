/*
 * Turns the command line of the simulator into an Options value, or into the text of the first
 * error found. One pass over the arguments takes each flag with the word after it, except for the
 * help flags, and stores the checked value in the options or their faults. The helpers check
 * numbers and program codes and print nothing, as reporting is left to the caller. Which replies
 * are late by default is settled after the pass, because a later flag can still name particular
 * areas or programs.
 */
#include "options.hpp"

#include <charconv>
#include <string_view>

namespace jdxi_sim {
namespace {

// Accepts only a text that is a number from end to end, with both limits included. "12x" fails
// because the parse stops before the x; an empty text or a number too big for long fails through
// ec.
std::optional<long> number(std::string_view text, long lo, long hi) {
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi) return std::nullopt;
    return value;
}

// "E01" -> (bank select LSB 0, program 0); "H64" -> (1, 127).
std::optional<Options::Program> program_code(std::string_view code) {
    auto slot = sim::parse_program_code(code);
    if (!slot) return std::nullopt;
    const sim::ProgramSelect select = sim::program_select(slot->first, slot->second);
    return Options::Program{select.bank_lsb, select.program};
}

// "E05,F10" into the set; false at the first word that is not a code.
bool add_codes(std::string_view list, sim::AreaSet& set) {
    for (;;) {
        const size_t comma = list.find(',');
        // For the last word comma is npos, and substr then gives all that is left. Codes before a
        // bad one have already been added, which does no harm since the caller gives up on false.
        const std::string_view code = list.substr(0, comma);
        if (!sim::parse_program_code(code)) return false;
        set.ids.insert(std::string(code));
        if (comma == std::string_view::npos) return true;
        list.remove_prefix(comma + 1);
    }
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
        // Checked before the flag is recognised: a lone --foo at the end is told to need a value,
        // while --foo x is an unknown option.
        if (i + 1 >= argc) return std::string(flag) + " needs a value";
        std::string_view value = argv[++i];

        // Points to the set inside options that the flag fills, so a repeated flag adds to it.
        // Null means that the flag takes no area.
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
            // Only the delay may be 0. The upper limit, as a delay, is 600000 ms or ten minutes.
            auto n = number(value, flag == "--delay-ms" ? 0 : 1, 600000);
            if (!n) return std::string(flag) + " needs a positive number, not \"" + std::string(value) + "\"";
            if (flag == "--split") {
                options.faults.split = static_cast<unsigned>(*n);
            } else if (flag == "--chunk") {
                options.faults.chunk_bytes = static_cast<size_t>(*n);
            } else {
                options.faults.delay = std::chrono::milliseconds(*n);
            }
        } else if (flag == "--slow-programs" || flag == "--failing-programs") {
            auto& set = flag == "--slow-programs" ? options.faults.slow_programs : options.faults.failing_programs;
            if (!add_codes(value, set))
                return std::string(flag) + " needs codes A01 ... H64 separated by commas, not \"" + std::string(value) +
                       "\"";
        } else if (flag == "--write-programs") {
            options.programs_path = std::string(value);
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
    // Without --slow or --slow-programs, every reply is late.
    if (options.faults.delayed.ids.empty() && options.faults.slow_programs.ids.empty())
        options.faults.delayed.all = true;
    return options;
}

}  // namespace jdxi_sim
