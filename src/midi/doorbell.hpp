#pragma once
// Wakes the worker from any thread, the audio engine's real-time thread
// included: ringing never allocates, locks or waits (a flag and, when the flag
// was clear, one semaphore post). The semaphore is the platform's own
// (doorbell_<platform>.cpp).
#include <atomic>
#include <chrono>

namespace midi {

class Doorbell {
public:
    using Clock = std::chrono::steady_clock;

    Doorbell();
    ~Doorbell();
    Doorbell(const Doorbell&) = delete;
    Doorbell& operator=(const Doorbell&) = delete;

    void ring();
    // Waits until the bell rings or `deadline` passes; true when it rang (also
    // when it rang before the call). Either way the bell is quiet afterwards.
    bool wait_until(Clock::time_point deadline);

private:
    std::atomic<bool> rung_{false};
    void* semaphore_ = nullptr;  // the platform's semaphore, made with the bell
};

}  // namespace midi
