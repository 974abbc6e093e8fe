#pragma once
// The records jdxi-sim's process callback hands to its main thread through a
// JACK ring buffer: a header (size, arrival time), then the event's bytes. The
// callback writes header and body in two steps, so the reader may find a
// header whose body is still on its way.
#include <jack/ringbuffer.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

struct EventHeader {
    uint32_t size = 0;
    int64_t at_ns = 0;  // steady clock
};

// Process thread: the whole record, or nothing when the ring lacks room for it.
// Never allocates or waits.
bool write_event(jack_ringbuffer_t* ring, int64_t at_ns, std::span<const uint8_t> bytes);

// Reader: takes the next record into `body` and returns its arrival time, but
// only once all of it is in the ring; otherwise leaves the ring as it is.
std::optional<int64_t> read_event(jack_ringbuffer_t* ring, std::vector<uint8_t>& body);

}  // namespace sim
