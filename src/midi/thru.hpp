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

// Where thru messages leave: the unit's output while it is open. The worker
// sets it after opening the output and clears it before closing it; the thru
// callback forwards through it on the port layer's thread, without waiting
// for the worker (nor, with JACK, for a cycle: a note leaves in the cycle it
// came in).
class ThruOutlet {
public:
    // Once this returns, no forward uses the output set before.
    void set(OutputConnection* output);
    // False when no output is set or it could not take the message.
    bool forward(std::span<const uint8_t> message);

private:
    // Store-then-load on both sides (sequentially consistent): a forward
    // either sees the new output, or set sees it running and waits for it.
    std::atomic<OutputConnection*> output_{nullptr};
    std::atomic<uint32_t> forwarding_{0};
};

// The callback state of one open thru input. Runs on the port layer's thread
// (with JACK, the audio engine's real-time thread): it never allocates, locks
// or waits.
class ThruRouter {
public:
    ThruRouter(std::shared_ptr<ThruShared> shared, std::shared_ptr<ThruOutlet> outlet);

    // One incoming message: channel messages go out re-channelled (a note ends
    // on the channel it started on); everything else is dropped uncounted.
    void route(std::span<const uint8_t> message);

private:
    std::shared_ptr<ThruShared> shared_;
    std::shared_ptr<ThruOutlet> outlet_;
    // [incoming channel][note]: channel the last note-on went out on; 255 = none.
    std::array<std::array<uint8_t, 128>, 16> notes_;
};

// The worker's side of thru: the chosen port, its connection and the retry.
class ThruPort {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds retry_interval{2};

    ThruPort(std::shared_ptr<MidiSystem> system, std::shared_ptr<ThruShared> shared,
             std::shared_ptr<ThruOutlet> outlet, Clock::time_point start);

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
    std::shared_ptr<ThruOutlet> outlet_;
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
