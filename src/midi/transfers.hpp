#pragma once
// What the editor and the console modes post to the worker, built without a window.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "midi/midi_link.hpp"
#include "params/param_map.hpp"

namespace midi {

// The request for one whole area.
ReadRequest request_for(const params::Area& area);
// One request per area of the map, in the map's order (Setup and System included).
std::vector<ReadRequest> read_requests(const params::ParamMap& map);

// The edit queue: edits wait here and leave as one Send at most every 15 ms.
class EditBatcher {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds interval{15};

    struct Entry {
        uint32_t address = 0;  // linear
        Bytes data;
        bool operator==(const Entry&) const = default;
    };

    explicit EditBatcher(Clock::time_point start) : last_flush_(start) {}

    // The common parameter setter: the entry replaces a queued one for the same
    // address, so a dragged value leaves as its latest value only.
    void set(uint32_t address, Bytes data);
    // Several values written at once: appended as they are.
    void append(uint32_t address, Bytes data);

    // Once per frame. When the queue is not empty and `interval` has passed since
    // the last flush, empties it: into one Send of DT1 messages in queue order with
    // pause 0 when connected; dropped otherwise. `now_anyway`: whatever the
    // time since the last flush (before a send that must come after them).
    std::optional<Send> flush(Clock::time_point now, bool connected, bool now_anyway = false);

    const std::vector<Entry>& pending() const { return pending_; }

private:
    std::vector<Entry> pending_;
    Clock::time_point last_flush_;
};

// DT1 to 01 00 00 04: bank select MSB 85, the bank's select LSB, and the bank's
// program offset plus the program index.
Bytes program_select_message(uint8_t bank_lsb, uint8_t program_offset, uint8_t index);

}  // namespace midi
