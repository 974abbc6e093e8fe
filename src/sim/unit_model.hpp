#pragma once
// The simulated JD-Xi: the unit's memory for every area of the map, answers to
// data requests, data sets written into memory, program select and held notes.
// It knows nothing of ports or threads; the transports (the in-process virtual
// unit and the jdxi-sim JACK client) feed it messages and deliver its replies.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "params/param_map.hpp"
#include "params/program_image.hpp"

namespace sim {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// A choice of areas (or of programs): all of them, or the listed ids ("an", "E05").
struct AreaSet {
    bool all = false;
    std::set<std::string> ids;

    bool has(std::string_view id) const { return all || ids.count(std::string(id)) > 0; }
};

// Misbehaviour on demand. Settable at any time; applies to replies built afterwards.
struct Faults {
    AreaSet drop;                          // requests for these areas get no reply
    AreaSet delayed;                       // replies for these areas leave `delay` late
    std::chrono::milliseconds delay{0};
    unsigned split = 1;                    // each reply as this many consecutive DT1 pieces
    AreaSet corrupt;                       // replies carry a wrong checksum
    AreaSet clock_bytes;                   // timing clock bytes (F8) inside the replies
    AreaSet short_reply;                   // replies carry only half of the bytes asked for
    AreaSet ignore_writes;                 // data sets into these areas are taken but not stored
    size_t chunk_bytes = 0;                // transports emit a message in pieces of this size (0: whole)
    // While one of these programs ("E05") is the one selected last: its
    // program areas answer `delay` late, or `failing_areas` answer nothing.
    AreaSet slow_programs;
    AreaSet failing_programs;
    AreaSet failing_areas{.all = false, .ids = {"an"}};
};

// One message to send back, `delay` after the request arrived.
struct Reply {
    Bytes message;
    std::chrono::milliseconds delay{0};
    bool operator==(const Reply&) const = default;
};

struct Received {
    Bytes message;
    Clock::time_point at;
};

// The bank letter A-H of a program select (bank select LSB, program number),
// or '?' for an LSB the unit does not know.
char bank_letter(uint8_t bank_lsb, uint8_t program);
// "A01" ... "H64".
std::string program_code(uint8_t bank_lsb, uint8_t program);

// Eight banks of 64 programs: A-D presets, E-H the user's.
inline constexpr unsigned bank_count = 8;
inline constexpr unsigned bank_programs = 64;
inline constexpr unsigned first_user_bank = 4;
struct ProgramSelect {
    uint8_t bank_lsb;
    uint8_t program;  // program change number, 0-127
};
// What selects a slot (bank 0-7, program 0-63).
ProgramSelect program_select(unsigned bank, unsigned program);
// The slot a code "A01" ... "H64" names: (bank, program).
std::optional<std::pair<unsigned, unsigned>> parse_program_code(std::string_view code);

class UnitModel {
public:
    // The program the unit holds at power-on is named "SIM PROGRAM"; the Setup
    // area says A01 (bank select 85 / 64, program 0).
    explicit UnitModel(const params::ParamMap& map);

    // Takes one complete message; returns what the unit sends back.
    // RQ1: the DT1 of the range asked for (clipped to the area that holds its
    // start). DT1: written into memory, no reply; three bytes at 01 00 00 04 also
    // load the selected program. A DT1 that starts in an area of
    // `Faults::ignore_writes` changes nothing. Note on/off: held notes. Anything else: ignored.
    std::vector<Reply> handle(std::span<const uint8_t> message, Clock::time_point at = Clock::now());

    // A program select: copies the program that (bank select LSB, program
    // number) names into the temporary program areas and notes it in Setup's
    // select bytes. A pair naming no bank loads a program made from the pair.
    void load_program(uint8_t bank_lsb, uint8_t program);

    // The program areas the unit holds for a slot (bank 0-7 = A-H, program
    // 0-63), the same on every call. Presets are named "SIM P-{code}", user
    // programs "USER {code}" and a few characters more (some of them ones
    // that file names cannot carry); tones "{code} ...", values from the slot.
    params::ProgramImage stored_program(unsigned bank, unsigned program) const;
    // The program selected last ("A01" at power-on).
    const std::string& selected() const { return selected_; }

    void set_faults(const Faults& faults) { faults_ = faults; }
    const Faults& faults() const { return faults_; }

    bool note_held() const { return !held_.empty(); }
    const params::ProgramImage& memory() const { return memory_; }
    params::ProgramImage& memory() { return memory_; }
    const params::ParamMap& map() const { return map_; }
    // Every message received so far, in order of arrival.
    const std::vector<Received>& log() const { return log_; }

private:
    std::vector<Reply> answer_request(uint32_t start, uint32_t size) const;
    void apply_data_set(uint32_t address, std::span<const uint8_t> data);
    void note(uint8_t status, uint8_t key, uint8_t velocity);
    void fill(params::ProgramImage& image, uint32_t seed, std::string_view code, std::string_view program_name) const;
    bool program_fault(const AreaSet& programs, const params::Area& area) const;

    params::ParamMap map_;
    params::ProgramImage memory_;
    Faults faults_;
    std::string selected_ = "A01";
    std::set<uint16_t> held_;  // channel << 8 | key
    std::vector<Received> log_;
};

// Cuts a MIDI byte stream into messages: SysEx F0 ... F7 (across any number of
// pieces; real-time bytes inside are skipped), channel messages by their length
// (running status included), system common messages. Real-time bytes are dropped.
class MessageStream {
public:
    // Appends the complete messages found in `bytes` to `out`.
    void feed(std::span<const uint8_t> bytes, std::vector<Bytes>& out);

private:
    Bytes pending_;
    uint8_t running_ = 0;
    size_t expected_ = 0;  // length of the message in progress; 0 for SysEx
};

}  // namespace sim
