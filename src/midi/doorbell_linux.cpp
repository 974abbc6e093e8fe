#include "midi/doorbell.hpp"

#include <semaphore.h>

#include <cerrno>
#include <ctime>

#include "util/fatal.hpp"

namespace midi {

namespace {
sem_t* semaphore(void* p) { return static_cast<sem_t*>(p); }
}  // namespace

Doorbell::Doorbell() : semaphore_(new sem_t) {
    if (sem_init(semaphore(semaphore_), 0, 0) != 0) util::fatal("semaphore");
}

Doorbell::~Doorbell() {
    sem_destroy(semaphore(semaphore_));
    delete semaphore(semaphore_);
}

void Doorbell::ring() {
    // Only the ring that raises the flag posts, so the count stays small.
    if (!rung_.exchange(true, std::memory_order_acq_rel)) sem_post(semaphore(semaphore_));
}

bool Doorbell::wait_until(Clock::time_point deadline) {
    // The steady clock is CLOCK_MONOTONIC.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    const timespec until{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    for (;;) {
        // Taking the flag also acquires whatever the ringer wrote before ringing.
        if (rung_.exchange(false, std::memory_order_acq_rel)) return true;
        // A post left over from a ring taken above wakes this once, harmlessly.
        if (sem_clockwait(semaphore(semaphore_), CLOCK_MONOTONIC, &until) != 0 && errno == ETIMEDOUT)
            return rung_.exchange(false, std::memory_order_acq_rel);
    }
}

}  // namespace midi
