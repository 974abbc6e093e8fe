#pragma once
// Command line of jdxi-sim.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "params/param_map.hpp"
#include "sim/unit_model.hpp"

namespace jdxi_sim {

struct Options {
    sim::Faults faults;
    std::optional<std::string> log_path;   // one line per received message
    std::optional<std::string> dump_path;  // program areas as DT1 messages, on SIGUSR1 and at exit
    struct Program {
        uint8_t bank_lsb;
        uint8_t number;
    };
    std::optional<Program> program;        // loaded at start instead of the power-on program
    std::optional<std::string> programs_path;  // a folder: the user programs written there as a backup would
    bool help = false;
};

inline constexpr const char* usage =
    "usage: jdxi-sim [options]\n"
    "  A simulated JD-Xi on the JACK server named by JACK_DEFAULT_SERVER: client \"JD-Xi\"\n"
    "  with ports midi_in, midi_out, audio_out_1, audio_out_2.\n"
    "  --drop AREA        never answer requests for AREA (an area id, or \"all\"); repeatable\n"
    "  --corrupt AREA     answer AREA with a wrong checksum; repeatable\n"
    "  --short AREA       answer AREA with half of the bytes asked for; repeatable\n"
    "  --ignore-writes AREA  take data sets into AREA without storing them; repeatable\n"
    "  --clock AREA       put timing clock bytes (F8) inside the replies for AREA; repeatable\n"
    "  --split N          answer each request with N consecutive DT1 messages\n"
    "  --delay-ms N       send every reply N ms late (only those of the --slow areas and\n"
    "                     --slow-programs, if any)\n"
    "  --slow AREA        with --delay-ms: the replies for AREA come late; repeatable\n"
    "  --slow-programs CODES     with --delay-ms: while one of these programs (E05,F10) is\n"
    "                     selected, the replies for its program areas come late; repeatable\n"
    "  --failing-programs CODES  while one of these programs (E05,F10) is selected, requests\n"
    "                     for its Analog area get no reply; repeatable\n"
    "  --chunk N          send messages in MIDI events of at most N bytes\n"
    "  --program CODE     start with program CODE (A01 ... H64) loaded, as if selected\n"
    "  --log FILE         append one line per received message: monotonic ms, then hex bytes\n"
    "  --dump-memory FILE write the program areas as a .syx file on SIGUSR1 and at exit\n"
    "  --write-programs DIR  write the user programs E01 ... H64 into DIR as synthdesk --backup\n"
    "                     names them (\"E05 <name>.syx\"), then exit without JACK\n";

// Options, or the error text to print before the usage.
std::variant<Options, std::string> parse_options(int argc, const char* const* argv, const params::ParamMap& map);

}  // namespace jdxi_sim
