/*
 * Passes timed events through a JACK ring as records of header and body, where each side looks at
 * the ring's space first and so moves a whole record or nothing.
 */
#include "sim/jack_event_ring.hpp"

namespace sim {

bool write_event(jack_ringbuffer_t* ring, int64_t at_ns, std::span<const uint8_t> bytes) {
    const EventHeader header{static_cast<uint32_t>(bytes.size()), at_ns};
    if (jack_ringbuffer_write_space(ring) < sizeof header + bytes.size()) return false;
    jack_ringbuffer_write(ring, reinterpret_cast<const char*>(&header), sizeof header);
    jack_ringbuffer_write(ring, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

std::optional<int64_t> read_event(jack_ringbuffer_t* ring, std::vector<uint8_t>& body) {
    EventHeader header{};
    const size_t waiting = jack_ringbuffer_read_space(ring);
    if (waiting < sizeof header) return std::nullopt;
    // Only a peek: if the body is still on its way, the header must stay for the next call.
    jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&header), sizeof header);
    if (waiting - sizeof header < header.size) return std::nullopt;
    jack_ringbuffer_read_advance(ring, sizeof header);
    body.resize(header.size);
    jack_ringbuffer_read(ring, reinterpret_cast<char*>(body.data()), header.size);
    return header.at_ns;
}

}  // namespace sim
