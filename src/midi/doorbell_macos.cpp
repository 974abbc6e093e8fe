#include <dispatch/dispatch.h>

#include "midi/doorbell.hpp"
#include "util/fatal.hpp"

namespace midi {

namespace {
dispatch_semaphore_t semaphore(void* p) { return static_cast<dispatch_semaphore_t>(p); }
}  // namespace

Doorbell::Doorbell() : semaphore_(dispatch_semaphore_create(0)) {
    if (!semaphore_) util::fatal("semaphore");
}

Doorbell::~Doorbell() { dispatch_release(semaphore(semaphore_)); }

void Doorbell::ring() {
    // Only the ring that raises the flag posts, so the count stays small.
    if (!rung_.exchange(true, std::memory_order_acq_rel)) dispatch_semaphore_signal(semaphore(semaphore_));
}

bool Doorbell::wait_until(Clock::time_point deadline) {
    for (;;) {
        // Taking the flag also acquires whatever the ringer wrote before ringing.
        if (rung_.exchange(false, std::memory_order_acq_rel)) return true;
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
        const dispatch_time_t until = dispatch_time(DISPATCH_TIME_NOW, left > 0 ? left : 0);
        // A post left over from a ring taken above wakes this once, harmlessly.
        if (dispatch_semaphore_wait(semaphore(semaphore_), until) != 0)
            return rung_.exchange(false, std::memory_order_acq_rel);
    }
}

}  // namespace midi
