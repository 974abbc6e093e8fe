#pragma once
// Cuts the bytes from the unit's input into complete SysEx messages. Runs on
// the worker, which takes the raw chunks from the input callback's ring; chunk
// borders do not matter: a message may arrive whole or in any number of pieces.
#include <cstdint>
#include <deque>
#include <span>

#include "midi/ports.hpp"

namespace midi {

class SysExAssembler {
public:
    // A message whose byte at index 4096 or later is not F7 is dropped, so the
    // longest message that passes has 4097 bytes, F0 and F7 included.
    static constexpr size_t max_message = 4097;

    // Real-time bytes (above F7) are skipped anywhere; F0 starts a message afresh;
    // bytes outside a message are skipped; F7 appends the message to `complete`.
    void feed(std::span<const uint8_t> chunk, std::deque<Bytes>& complete);
    // Drops a message in progress (bytes of the input were lost).
    void reset() { buffer_.clear(); }

private:
    Bytes buffer_;  // empty: no message in progress
};

}  // namespace midi
