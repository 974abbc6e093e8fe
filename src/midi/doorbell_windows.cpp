#include <windows.h>

#include <algorithm>

#include "midi/doorbell.hpp"
#include "util/fatal.hpp"

namespace midi {

Doorbell::Doorbell() : semaphore_(::CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr)) {
    if (!semaphore_) util::fatal("semaphore");
}

Doorbell::~Doorbell() { ::CloseHandle(semaphore_); }

void Doorbell::ring() {
    // Only the ring that raises the flag posts, so the count stays small.
    if (!rung_.exchange(true, std::memory_order_acq_rel)) ::ReleaseSemaphore(semaphore_, 1, nullptr);
}

bool Doorbell::wait_until(Clock::time_point deadline) {
    for (;;) {
        // Taking the flag also acquires whatever the ringer wrote before ringing.
        if (rung_.exchange(false, std::memory_order_acq_rel)) return true;
        // Whole milliseconds, rounded up: never wakes before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const DWORD wait = DWORD(std::clamp<long long>(left, 0, INFINITE - 1));
        // A post left over from a ring taken above wakes this once, harmlessly.
        if (::WaitForSingleObject(semaphore_, wait) == WAIT_TIMEOUT)
            return rung_.exchange(false, std::memory_order_acq_rel);
    }
}

}  // namespace midi
