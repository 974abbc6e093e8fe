#pragma once
// MIDI thru: another keyboard's channel messages forwarded to the unit through
// the unit's output, optionally re-channelled to the selected part.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "midi/ports.hpp"
#include "midi/worker_inbox.hpp"
#include "params/program_image.hpp"

namespace midi {

inline constexpr uint8_t keep_channel = 255;

// The values the window shares with the worker and the thru callback.
struct ThruShared {
    std::atomic<uint8_t> channel{keep_channel};  // 0-15, or keep_channel
    std::atomic<uint64_t> activity{0};          // messages handled so far

    std::string port_name() const {
        std::lock_guard lock(name_mutex_);
        return port_name_;
    }
    void set_port_name(std::string name) {
        std::lock_guard lock(name_mutex_);
        port_name_ = std::move(name);
    }

private:
    mutable std::mutex name_mutex_;
    std::string port_name_;  // the thru input open now; empty when none
};

// The callback state of one open thru input. Runs on the port layer's thread
// (with JACK, the audio engine's real-time thread): it never allocates, locks
// or waits. Messages go into the worker's thru ring; the worker sends them to
// the unit as soon as its bell rings.
class ThruRouter {
public:
    ThruRouter(std::shared_ptr<ThruShared> shared, std::shared_ptr<WorkerInbox> inbox);

    // One incoming message: channel messages go out re-channelled (a note ends
    // on the channel it started on); everything else is dropped uncounted.
    void route(std::span<const uint8_t> message);

private:
    std::shared_ptr<ThruShared> shared_;
    std::shared_ptr<WorkerInbox> inbox_;
    // [incoming channel][note]: channel the last note-on went out on; 255 = none.
    std::array<std::array<uint8_t, 128>, 16> notes_;
};

// The worker's side of thru: the chosen port, its connection and the retry.
class ThruPort {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds retry_interval{2};

    ThruPort(std::shared_ptr<MidiSystem> system, std::shared_ptr<ThruShared> shared,
             std::shared_ptr<WorkerInbox> inbox, Clock::time_point start);

    // SetThru: stores the choice (nothing = off) and opens at once.
    void choose(std::optional<std::string> port_name, Clock::time_point now);
    // Closes a connection that was lost; opens again when a port is chosen,
    // none is open and the last attempt is more than the retry interval ago.
    void retry(Clock::time_point now);
    void close();
    bool is_open() const { return connection_ != nullptr; }

private:
    void open(Clock::time_point now);

    std::shared_ptr<MidiSystem> system_;
    std::shared_ptr<ThruShared> shared_;
    std::shared_ptr<WorkerInbox> inbox_;
    std::optional<std::string> chosen_;
    std::unique_ptr<InputConnection> connection_;
    Clock::time_point last_attempt_;
};

// Channel of a part (0 Digital 1, 1 Digital 2, 2 Analog, 3 Drums) before the
// program has been read: 0, 1, 2, 9.
uint8_t default_part_channel(size_t part);
// The Channel value of the part's area (part0 ... part3) when the image holds
// it, the default otherwise.
uint8_t part_channel(const params::ProgramImage& image, size_t part);

}  // namespace midi
