#pragma once
// The simulated JD-Xi: the unit's memory for every area of the map, answers to
// data requests, data sets written into memory, program select and held notes.
// It knows nothing of ports or threads; the transports (the in-process virtual
// unit and the jdxi-sim JACK client) feed it messages and deliver its replies.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "params/param_map.hpp"
#include "params/program_image.hpp"

namespace sim {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// A choice of areas: all of them, or the listed ids.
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

    // Loads the deterministic program that (bank select LSB, program number) names:
    // program name "SIM P-{code}", tones "{code} ...", values from the pair.
    void load_program(uint8_t bank_lsb, uint8_t program);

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
    void fill(uint32_t seed, std::string_view code, std::string_view program_name);

    params::ParamMap map_;
    params::ProgramImage memory_;
    Faults faults_;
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
