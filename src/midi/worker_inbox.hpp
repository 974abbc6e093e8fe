#pragma once
// What the unit's input callback hands to the MIDI worker. With JACK the
// callback runs in the audio engine's real-time thread, so it only copies
// bytes into a preallocated ring and rings the worker's bell: no allocation,
// no lock, no wait. Assembling SysEx happens on the worker. (Thru messages
// do not pass through here: see ThruOutlet.)
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "midi/doorbell.hpp"
#include "midi/packet_ring.hpp"

namespace midi {

struct WorkerInbox {
    static constexpr size_t unit_ring_bytes = 64 * 1024;

    PacketRing unit_bytes{unit_ring_bytes};  // the unit's input, chunks as they came
    Doorbell bell;
};

// The callback of the unit's input ("jdxi-in").
class UnitInputFeed {
public:
    explicit UnitInputFeed(std::shared_ptr<WorkerInbox> inbox) : inbox_(std::move(inbox)) {}
    void operator()(std::span<const uint8_t> chunk) const {
        inbox_->unit_bytes.push(chunk);  // a full ring drops the chunk; assembly restarts after it
        inbox_->bell.ring();
    }

private:
    std::shared_ptr<WorkerInbox> inbox_;
};

}  // namespace midi
