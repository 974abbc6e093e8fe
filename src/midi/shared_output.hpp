#pragma once
// The output connection to the unit behind the one lock of the send path. The
// worker and the thru callback each hold the lock for one packet at a time.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "midi/ports.hpp"

namespace midi {

class SharedOutput {
public:
    // One message as one packet; false when no output is open or the system rejects it.
    bool send(std::span<const uint8_t> message) {
        std::lock_guard lock(mutex_);
        return output_ && output_->send(message);
    }

    bool is_open() const {
        std::lock_guard lock(mutex_);
        return output_ != nullptr;
    }

    void set(std::unique_ptr<OutputConnection> output) {
        std::unique_ptr<OutputConnection> old;
        std::lock_guard lock(mutex_);
        old = std::move(output_);
        output_ = std::move(output);
    }

    // Empties the slot; the caller closes the connection outside the lock.
    std::unique_ptr<OutputConnection> take() {
        std::lock_guard lock(mutex_);
        return std::move(output_);
    }

private:
    mutable std::mutex mutex_;
    std::unique_ptr<OutputConnection> output_;
};

}  // namespace midi
