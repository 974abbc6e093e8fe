/*
 * Plays the JD-Xi's input on an output device and measures it on the way. The opening thread
 * builds both streams, hands a handle to the requester and then sleeps until that handle closes
 * its stop channel. Meanwhile the input callback feeds the peaks, the scope and the queue in
 * MonitorShared, and the output callback drains the queue, resampling as it goes. The handle reads
 * and sets the same shared state from the window's side. Streams must be gone before the stopped
 * channel closes, because stop() takes that closing as its proof.
 */
#include "audio/monitor.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>

#include "util/fatal.hpp"
#include "util/thread_name.hpp"

namespace audio {
namespace {

constexpr const char* no_input_text = "No JD-Xi audio input. Is it connected over USB?";

// The negated test also catches NaN, and the upper bound keeps the cast within uint32_t, outside
// of which it would be undefined. 44100.9 becomes 44100.
uint32_t truncate_rate(double rate) {
    if (!(rate > 0.0)) return 0;
    if (rate >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(rate);
}

bool contains_jdxi(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower.find("jd-xi") != std::string::npos;
}

// Running streams report problems as one line on standard error. Called on the
// audio system's threads outside the data callbacks.
ErrorCallback stderr_reporter(const char* prefix) {
    return [prefix](const std::string& text) {
        // The line is assembled first and written in one call, so reports from the two streams do
        // not mix within a line.
        const std::string line = prefix + text + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    };
}

void run_audio_thread(std::shared_ptr<AudioSystem> system, std::optional<std::string> output_name, float gain,
                      util::Sender<MonitorOpenResult> result) {
    util::name_this_thread("jdxi-audio");
    auto opened = open_streams(*system, output_name, gain);
    if (auto* error = std::get_if<std::string>(&opened)) {
        result.send(std::move(*error));
        return;
    }
    MonitorStreams streams = std::move(std::get<MonitorStreams>(opened));
    // No value is ever sent on these two channels; closing one end is the signal. The handle gets
    // the sender of the first and the receiver of the second.
    auto [stop_tx, stop_rx] = util::make_channel<AudioMonitor::StopSignal>();
    auto [stopped_tx, stopped_rx] = util::make_channel<AudioMonitor::StopSignal>();
    const bool delivered =
        result.send(AudioMonitor(streams.status, streams.shared, std::move(stop_tx), std::move(stopped_rx)));
    result.close();
    // If nobody took the result there is no handle to wait for, and the streams are dropped at
    // once.
    if (delivered) stop_rx.recv();  // returns once the handle is dropped
    // Both streams must be destroyed before stopped_tx closes, or stop() would report success
    // while a callback could still run.
    streams.output.reset();
    streams.input.reset();
    stopped_tx.close();
}

}  // namespace

// ---- callbacks ----

void MonitorInput::operator()(std::span<const float> samples) {
    // A channel count of 0 is treated as 1, which keeps the division below defined.
    const size_t ch = std::max<uint32_t>(channels_, 1);
    const size_t frames = samples.size() / ch;
    if (frames == 0) return;
    const bool mono = ch == 1;
    auto left = [&](size_t f) { return samples[f * ch]; };
    auto right = [&](size_t f) { return mono ? samples[f * ch] : samples[f * ch + 1]; };

    float max_left = 0.0f;
    float max_right = 0.0f;
    for (size_t f = 0; f < frames; ++f) {
        max_left = std::max(max_left, std::fabs(left(f)));
        max_right = std::max(max_right, std::fabs(right(f)));
    }
    MonitorShared& shared = *shared_;
    raise_peak(shared.peak_left, max_left);
    raise_peak(shared.peak_right, max_right);

    // copy_scope() may hold this lock while it copies. The scope then misses one block, which
    // costs less than making the audio thread wait.
    if (std::unique_lock lock(shared.scope_mutex, std::try_to_lock); lock) {
        for (size_t f = 0; f < frames; ++f) shared.scope.push((left(f) + right(f)) * 0.5f);
    }
    // Without an output nothing drains the queue, so filling it would be wasted work.
    if (!has_output_) return;
    if (std::unique_lock lock(shared.fifo_mutex, std::try_to_lock); lock) {
        // The ring drops the oldest samples beyond its capacity; it is even, so
        // left/right pairs stay aligned.
        for (size_t f = 0; f < frames; ++f) {
            shared.fifo.push(left(f));
            shared.fifo.push(right(f));
        }
    }
}

void MonitorOutput::operator()(std::span<float> samples) {
    MonitorShared& shared = *shared_;
    // Read once per block, so a gain change is heard from the next block on. Relaxed order is
    // enough because no other data depends on it.
    const float volume = shared.gain.load(std::memory_order_relaxed);
    // The block arrives with unspecified content. Clearing it first means that each early return,
    // an underrun and the channels beyond the second all give silence.
    std::fill(samples.begin(), samples.end(), 0.0f);

    std::unique_lock lock(shared.fifo_mutex, std::try_to_lock);
    if (!lock) return;
    // The prefill counts samples, not frames: 1024 samples are 512 left/right pairs, about 10.7 ms
    // at 48000 Hz.
    if (!primed_ && shared.fifo.size() < monitor_prefill) return;
    primed_ = true;

    // The state lives in locals while filling: the block's floats could alias
    // the members, which would force a reload for every sample.
    const size_t ch = std::max<uint32_t>(channels_, 1);
    const size_t frames = std::max<size_t>(samples.size() / ch, 1);
    const size_t size = samples.size();
    float* out = samples.data();
    SampleRing& fifo = shared.fifo;
    double position = position_;
    float prev_l = previous_[0], prev_r = previous_[1];
    float next_l = next_[0], next_r = next_[1];
    bool underrun = false;
    for (size_t j = 0; j < frames; ++j) {
        // The position is the fraction of the way from the previous pair to the next one; each
        // whole step past 1.0 pulls in another pair. It starts at 1.0, so the first frame loads a
        // pair before anything is computed. With a step of 0.5 it runs 0.0, 0.5, then 1.0, which
        // pops and returns to 0.0: each pair serves two frames. With a step of 2.0 two pairs are
        // popped per frame.
        while (position >= 1.0) {
            if (fifo.size() < 2) {
                underrun = true;  // the rest stays silent until primed again
                break;
            }
            prev_l = next_l;
            prev_r = next_r;
            next_l = fifo.pop();
            next_r = fifo.pop();
            position -= 1.0;
        }
        if (underrun) break;
        const float t = static_cast<float>(position);
        const size_t at = j * ch;
        if (at < size) out[at] = volume * (prev_l + (next_l - prev_l) * t);
        if (ch >= 2 && at + 1 < size) out[at + 1] = volume * (prev_r + (next_r - prev_r) * t);
        position += step_;
    }
    // The position is still 1.0 or more after an underrun, so playback resumes by popping the pair
    // that was missing.
    if (underrun) primed_ = false;
    // Saved across calls so that interpolation continues over the block boundary without a jump.
    position_ = position;
    previous_[0] = prev_l;
    previous_[1] = prev_r;
    next_[0] = next_l;
    next_[1] = next_r;
}

// ---- handle ----

void AudioMonitor::set_gain(float gain) { shared_->gain.store(gain, std::memory_order_relaxed); }

Peaks AudioMonitor::take_peaks() {
    // The two exchanges are separate atomic steps, so a block arriving between them may count in
    // the right peak now and in the left one next time.
    return {shared_->peak_left.exchange(0.0f), shared_->peak_right.exchange(0.0f)};
}

std::vector<float> AudioMonitor::copy_scope() const {
    // Waiting is acceptable on this side, since the callbacks only try the lock and skip.
    std::lock_guard lock(shared_->scope_mutex);
    return shared_->scope.to_vector();
}

bool AudioMonitor::stop(std::chrono::milliseconds limit) {
    stop_.close();
    if (!stopped_) return true;
    // Only the audio thread's closing of its end counts as stopped; running into the limit gives
    // false, and the streams may then still be closing.
    return stopped_.recv_for(limit).disconnected();
}

// ---- devices ----

std::vector<AudioDevice> list_audio_devices(AudioSystem& system) { return system.list_devices(); }

std::optional<AudioDevice> find_jdxi_input(const std::vector<AudioDevice>& devices) {
    for (const AudioDevice& d : devices)
        if (d.input_channels >= 1 && contains_jdxi(d.name)) return d;
    return std::nullopt;
}

std::vector<std::string> output_names(const std::vector<AudioDevice>& devices) {
    std::vector<std::string> names;
    // A failed device query leaves the rate at 0, and open_streams divides by the output's rate.
    for (const AudioDevice& d : devices)
        if (d.output_channels >= 2 && d.sample_rate > 0.0) names.push_back(d.name);
    return names;
}

util::Receiver<std::vector<std::string>> list_outputs(std::shared_ptr<AudioSystem> system) {
    auto [tx, rx] = util::make_channel<std::vector<std::string>>();
    try {
        std::thread([system = std::move(system), tx = std::move(tx)]() mutable {
            tx.send(output_names(list_audio_devices(*system)));
        }).detach();
    } catch (const std::system_error&) {
        // The receiver sees the sender gone and keeps the names it has.
    }
    // A structured binding is not moved implicitly on return, so the move is written out.
    return std::move(rx);
}

// ---- opening ----

std::variant<MonitorStreams, std::string> open_streams(AudioSystem& system,
                                                       const std::optional<std::string>& output_name, float gain) {
    const auto input = find_jdxi_input(list_audio_devices(system));
    if (!input) return std::string(no_input_text);
    if (!system.has_stream_device(input->name)) return std::string("JD-Xi input vanished");

    // The stream and its callback must be given the same count, because the callback splits each
    // block into frames by it.
    const uint32_t in_channels = std::min<uint32_t>(input->input_channels, 2);
    const uint32_t in_rate = truncate_rate(input->sample_rate);
    MonitorStreams streams;
    streams.shared = std::make_shared<MonitorShared>(gain);

    BuiltStream in = system.build_input_stream(input->name, {in_channels, in_rate},
                                               MonitorInput(streams.shared, in_channels, output_name.has_value()),
                                               stderr_reporter("input stream: "));
    if (!in.stream) return "Could not open the JD-Xi input: " + in.error;
    streams.input = std::move(in.stream);
    // From here on the input is running. Each later error return destroys `streams`, and that
    // stops it.
    if (auto failure = streams.input->start()) return start_error_text(*failure);

    streams.status = "JD-Xi in, " + std::to_string(in_rate) + " Hz, " + std::to_string(in_channels) + " ch";
    if (!output_name) return streams;

    std::optional<AudioDevice> output;
    // The devices are listed afresh, since the chosen name may come from an older listing and the
    // device may have gone since.
    for (const AudioDevice& d : list_audio_devices(system)) {
        if (d.name == *output_name && d.output_channels >= 2) {
            output = d;
            break;
        }
    }
    if (!output) return std::string("That output is not available");
    if (!system.has_stream_device(output->name)) return std::string("That output vanished");

    // The device is opened with all its channels although only two are written; the callback needs
    // the full count to find where each frame starts.
    const uint32_t out_channels = output->output_channels;
    const uint32_t out_rate = truncate_rate(output->sample_rate);
    if (out_rate != in_rate) streams.status += " -> " + std::to_string(out_rate) + " Hz";
    streams.status += " -> " + output->name;
    if (out_channels > 2) streams.status += " (outputs 1-2 of " + std::to_string(out_channels) + ")";

    // Input pairs consumed per output frame: 48000 Hz into 44100 Hz gives about 1.088.
    const double step = static_cast<double>(in_rate) / static_cast<double>(out_rate);
    BuiltStream out = system.build_output_stream(output->name, {out_channels, out_rate},
                                                 MonitorOutput(streams.shared, out_channels, step),
                                                 stderr_reporter("output stream: "));
    if (!out.stream) return "Could not open the output: " + out.error;
    streams.output = std::move(out.stream);
    if (auto failure = streams.output->start()) return start_error_text(*failure);
    return streams;
}

util::Receiver<MonitorOpenResult> open_monitor(std::shared_ptr<AudioSystem> system,
                                               std::optional<std::string> output_name, float gain) {
    auto [tx, rx] = util::make_channel<MonitorOpenResult>();
    try {
        // Nobody joins this thread. Its life is tied to the handle, and stop() is the way to wait
        // for the streams to go.
        std::thread(run_audio_thread, std::move(system), std::move(output_name), gain, std::move(tx)).detach();
    } catch (const std::system_error&) {
        util::fatal("audio thread");
    }
    return std::move(rx);
}

}  // namespace audio
