#pragma once
// The audio monitor: the JD-Xi's USB audio input played on a chosen output,
// with a peak meter and a scope. Two streams (input on the unit, output on the
// chosen device) exchange samples through a short queue with linear
// interpolation for differing rates. A "jdxi-audio" thread creates, keeps and
// drops the streams; the window holds an `AudioMonitor` handle and dropping it
// stops the audio.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "audio/audio_system.hpp"
#include "audio/sample_ring.hpp"
#include "util/channel.hpp"

namespace audio {

// Samples queued before the output starts playing.
inline constexpr size_t monitor_prefill = 1024;
// The queue keeps at most this many samples; the oldest go first.
inline constexpr size_t monitor_fifo_cap = 4 * monitor_prefill;
// Mono samples kept for the scope.
inline constexpr size_t scope_length = 1024;

// State shared by the two stream callbacks and the window thread. The callbacks
// only ever try the locks and skip their block when one is busy.
struct MonitorShared {
    explicit MonitorShared(float gain_) : gain(gain_) {}

    std::mutex fifo_mutex;
    SampleRing fifo{monitor_fifo_cap};  // interleaved left/right
    std::mutex scope_mutex;
    SampleRing scope{scope_length};     // (left + right) / 2 per frame
    // Largest absolute input sample since the peaks were last taken.
    std::atomic<float> peak_left{0.0f};
    std::atomic<float> peak_right{0.0f};
    std::atomic<float> gain;
};

// Raises `peak` to `value` when that is larger, as one atomic step (an atomic
// max). The meter's reader exchanges the peak with zero at any moment; a plain
// load, compare and store could then write a stale value over a reset or over
// a larger peak that arrived in between.
template <class AtomicFloat>
void raise_peak(AtomicFloat& peak, float value) {
    float current = peak.load(std::memory_order_relaxed);
    while (value > current && !peak.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
    }
}

struct Peaks {
    float left = 0.0f;
    float right = 0.0f;
    bool operator==(const Peaks&) const = default;
};

// The input stream's callback. A mono input feeds both sides; channels beyond
// the second are ignored. Never allocates, never waits.
class MonitorInput {
public:
    MonitorInput(std::shared_ptr<MonitorShared> shared, uint32_t channels, bool has_output)
        : shared_(std::move(shared)), channels_(channels), has_output_(has_output) {}
    void operator()(std::span<const float> samples);

private:
    std::shared_ptr<MonitorShared> shared_;
    uint32_t channels_;
    bool has_output_;
};

// The output stream's callback: silent until the queue holds `monitor_prefill`
// samples, then plays it resampled by `step` = input rate / output rate; an
// underrun makes it wait for the prefill again. Writes channels 1 and 2 only.
// Never allocates, never waits.
class MonitorOutput {
public:
    MonitorOutput(std::shared_ptr<MonitorShared> shared, uint32_t channels, double step)
        : shared_(std::move(shared)), channels_(channels), step_(step) {}
    void operator()(std::span<float> samples);
    bool primed() const { return primed_; }

private:
    std::shared_ptr<MonitorShared> shared_;
    uint32_t channels_;
    double step_;
    double position_ = 1.0;
    float previous_[2] = {0.0f, 0.0f};
    float next_[2] = {0.0f, 0.0f};
    bool primed_ = false;
};

// The running monitor's handle. Dropping it stops the audio: the "jdxi-audio"
// thread wakes and drops both streams.
class AudioMonitor {
public:
    struct StopSignal {};

    AudioMonitor(std::string status, std::shared_ptr<MonitorShared> shared, util::Sender<StopSignal> stop,
                 util::Receiver<StopSignal> stopped)
        : status_(std::move(status)),
          shared_(std::move(shared)),
          stop_(std::move(stop)),
          stopped_(std::move(stopped)) {}
    AudioMonitor(AudioMonitor&&) noexcept = default;
    AudioMonitor& operator=(AudioMonitor&&) noexcept = default;

    // "JD-Xi in, 48000 Hz, 2 ch -> 44100 Hz -> Speakers (outputs 1-2 of 4)"
    const std::string& status() const { return status_; }
    void set_gain(float gain);
    // Each peak exchanged with 0.0; the old values.
    Peaks take_peaks();
    void reset_peaks() { take_peaks(); }
    // The scope samples, oldest first.
    std::vector<float> copy_scope() const;
    // Stops the audio and waits at most `limit` until the streams are dropped.
    // True when they are. Dropping the handle stops without waiting.
    bool stop(std::chrono::milliseconds limit);

private:
    std::string status_;
    std::shared_ptr<MonitorShared> shared_;
    util::Sender<StopSignal> stop_;
    util::Receiver<StopSignal> stopped_;  // its sender goes when the streams are gone
};

// Either the running monitor or the error text.
using MonitorOpenResult = std::variant<AudioMonitor, std::string>;

// What open_streams builds: the streams are started; `output` is absent when
// the monitor runs input only.
struct MonitorStreams {
    std::string status;
    std::shared_ptr<MonitorShared> shared;
    std::unique_ptr<Stream> input;
    std::unique_ptr<Stream> output;
};

std::vector<AudioDevice> list_audio_devices(AudioSystem& system);
// First device with an input channel whose lower-cased name contains "jd-xi".
std::optional<AudioDevice> find_jdxi_input(const std::vector<AudioDevice>& devices);
// Names of devices with at least 2 output channels and a rate above 0, in order.
std::vector<std::string> output_names(const std::vector<AudioDevice>& devices);

// Lists the outputs once on a short-lived thread; the result arrives on the queue.
util::Receiver<std::vector<std::string>> list_outputs(std::shared_ptr<AudioSystem> system);

// Opens the JD-Xi input and, when a name is given, that output. Failure texts:
// "No JD-Xi audio input. Is it connected over USB?", "JD-Xi input vanished",
// "Could not open the JD-Xi input: ...", the start-error texts,
// "That output is not available", "That output vanished",
// "Could not open the output: ...". A failure leaves nothing running.
std::variant<MonitorStreams, std::string> open_streams(AudioSystem& system,
                                                       const std::optional<std::string>& output_name, float gain);

// Starts the "jdxi-audio" thread, which runs open_streams and sends one result.
// Stops the process with "audio thread" when the thread cannot be started.
util::Receiver<MonitorOpenResult> open_monitor(std::shared_ptr<AudioSystem> system,
                                               std::optional<std::string> output_name, float gain);

}  // namespace audio
