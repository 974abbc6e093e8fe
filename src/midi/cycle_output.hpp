#pragma once
// One real-time cycle of an output port. The channel messages input callbacks
// forwarded during the cycle go first, each at the frame it came in at, so a
// note played into a thru input leaves in the same cycle; then as many of the
// worker's queued messages as fit, whole and in the worker's order. Nothing
// here allocates, locks or waits.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "midi/packet_ring.hpp"

namespace midi {

// What input callbacks forwarded in the running cycle; touched only by the
// real-time thread.
class ForwardedEvents {
public:
    static constexpr size_t capacity = 256;
    static constexpr size_t longest = 3;

    struct Event {
        uint32_t frame;
        uint8_t size;
        std::array<uint8_t, longest> bytes;
    };

    // False (and nothing kept) when the cycle already holds `capacity`
    // messages, or the message is empty or longer than a channel message. A
    // frame before the last one's is moved up to it: a cycle's events are in
    // time order.
    bool push(uint32_t frame, std::span<const uint8_t> message) {
        if (count_ == capacity || message.empty() || message.size() > longest) return false;
        Event& event = events_[count_];
        event.frame = count_ == 0 ? frame : std::max(frame, events_[count_ - 1].frame);
        event.size = static_cast<uint8_t>(message.size());
        std::copy(message.begin(), message.end(), event.bytes.begin());
        ++count_;
        return true;
    }

    std::span<const Event> events() const { return {events_.data(), count_}; }
    void clear() { count_ = 0; }

private:
    std::array<Event, capacity> events_{};
    size_t count_ = 0;
};

// `Buffer` is the port's buffer for this cycle, already cleared:
//   uint8_t* reserve(uint32_t frame, size_t size)  room for one event, or null
//   size_t max_event_size()                         the largest event that fits now
//   size_t count()                                  events written so far
// Forwarded messages that find no room are dropped; the worker's wait for the
// next cycle (after the forwarded ones, at the last one's frame). A queued
// message too big for even an empty buffer can never go, and is dropped so
// that it does not hold up those behind it. Returns how many queued messages
// left the ring (those dropped included).
template <class Buffer>
size_t fill_cycle(Buffer& buffer, ForwardedEvents& forwarded, PacketRing& queued) {
    uint32_t frame = 0;
    for (const auto& event : forwarded.events()) {
        if (uint8_t* room = buffer.reserve(event.frame, event.size)) {
            std::copy_n(event.bytes.begin(), event.size, room);
            frame = event.frame;
        }
    }
    forwarded.clear();
    size_t taken = 0;
    while (const auto size = queued.front_size()) {
        uint8_t* room = *size <= buffer.max_event_size() ? buffer.reserve(frame, *size) : nullptr;
        if (!room) {
            if (buffer.count() != 0) return taken;
            queued.drop_front();
            ++taken;
            continue;
        }
        queued.pop_into(room);
        ++taken;
    }
    return taken;
}

}  // namespace midi
