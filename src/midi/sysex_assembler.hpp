#pragma once
// Cuts the unit's input into complete SysEx messages. Runs on the port layer's
// delivery thread; only that thread touches its state. Chunk borders do not
// matter: a message may arrive whole or in any number of pieces.
#include <cstdint>
#include <span>
#include <vector>

#include "midi/ports.hpp"
#include "util/channel.hpp"

namespace midi {

class SysExAssembler {
public:
    // A message whose byte at index 4096 or later is not F7 is dropped, so the
    // longest message that passes has 4097 bytes, F0 and F7 included.
    static constexpr size_t max_message = 4097;

    explicit SysExAssembler(util::Sender<Bytes> complete);

    // Real-time bytes (above F7) are skipped anywhere; F0 starts a message afresh;
    // bytes outside a message are skipped; F7 hands the message on.
    void feed(std::span<const uint8_t> chunk);

private:
    util::Sender<Bytes> complete_;
    Bytes buffer_;  // empty: no message in progress
};

}  // namespace midi
