#include "midi/sysex_assembler.hpp"

namespace midi {

SysExAssembler::SysExAssembler(util::Sender<Bytes> complete) : complete_(std::move(complete)) {
    buffer_.reserve(max_message);
}

void SysExAssembler::feed(std::span<const uint8_t> chunk) {
    for (uint8_t b : chunk) {
        if (b > 0xF7) continue;
        if (b == 0xF0) {
            buffer_.assign(1, b);
            continue;
        }
        if (buffer_.empty()) continue;
        buffer_.push_back(b);
        if (b == 0xF7) {
            Bytes message;
            message.reserve(max_message);
            message.swap(buffer_);
            complete_.send(std::move(message));  // a gone worker just drops it
        } else if (buffer_.size() > max_message - 1) {
            buffer_.clear();
        }
    }
}

}  // namespace midi
