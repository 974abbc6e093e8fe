/*
 * Gathers SysEx messages byte by byte in a buffer that lasts between feed calls.
 */
#include "midi/sysex_assembler.hpp"

namespace midi {

void SysExAssembler::feed(std::span<const uint8_t> chunk, std::deque<Bytes>& complete) {
    for (uint8_t b : chunk) {
        if (b > 0xF7) continue;
        if (b == 0xF0) {
            buffer_.assign(1, b);
            continue;
        }
        if (buffer_.empty()) continue;
        buffer_.push_back(b);
        if (b == 0xF7) {
            complete.push_back(std::move(buffer_));
            // A moved-from vector's content is unspecified; only an empty buffer means no message.
            buffer_.clear();
        } else if (buffer_.size() > max_message - 1) {
            buffer_.clear();
        }
    }
}

}  // namespace midi
