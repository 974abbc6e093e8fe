/*
 * Keeps a registry of devices, signals and stream cores behind one mutex and moves blocks between
 * it and the callbacks the streams were built with. Building a stream registers a shared
 * StreamCore, and the returned VirtualStream starts it and unregisters it when destroyed. Pumping
 * copies the matching cores under the registry mutex, releases it, and then runs each callback
 * under that core's own mutex. The clock thread goes through the same pump functions as the manual
 * calls. Where both mutexes are held together, the registry mutex is taken first and the core's
 * second.
 */
#include "audio/virtual_audio.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "util/thread_name.hpp"

namespace audio {
namespace {

// Output blocks arrive filled with this, so a callback that leaves samples
// unwritten is seen.
constexpr float unwritten_sample = 7.0f;

}  // namespace

// One stream as the virtual system keeps it.
struct StreamCore {
    std::mutex mutex;  // held while a callback runs; dropping the stream takes it
    std::string device;
    bool input = false;
    StreamConfig config;
    InputCallback input_callback;
    OutputCallback output_callback;
    ErrorCallback error_callback;
    bool alive = true;
    bool started = false;
    // Cleared by remove_device and never set again, so adding a device of the same name later does
    // not revive this stream.
    bool device_present = true;
};

// The mutex member guards the registry, from the devices down to the cores. clock_mutex guards
// only clock_stopping, so stopping the clock never has to wait for registry work.
struct VirtualAudio::Impl {
    mutable std::mutex mutex;
    std::vector<AudioDevice> devices;
    std::optional<std::string> default_output;
    VirtualAudioFaults faults;
    std::map<std::string, VirtualSignal> signals;
    // Next frame number for each input device, shared by its streams; operator[] starts a new
    // device at 0.
    std::map<std::string, uint64_t> next_frame;
    std::map<std::string, std::vector<float>> played;
    std::vector<std::shared_ptr<StreamCore>> cores;

    std::mutex clock_mutex;
    std::condition_variable clock_wake;
    bool clock_stopping = false;
    std::thread clock;

    bool device_listed(const std::string& name) const {
        return std::any_of(devices.begin(), devices.end(), [&](const AudioDevice& d) { return d.name == name; });
    }

    // The caller must hold the mutex. The returned shared pointers keep the cores valid after it
    // is released, even if their streams are dropped meanwhile.
    std::vector<std::shared_ptr<StreamCore>> cores_on(const std::string& device, bool input) const {
        std::vector<std::shared_ptr<StreamCore>> found;
        for (const auto& core : cores)
            if (core->device == device && core->input == input) found.push_back(core);
        return found;
    }

    void pump_input(const std::string& device, size_t frames) {
        VirtualSignal signal;
        uint64_t first = 0;
        std::vector<std::shared_ptr<StreamCore>> targets;
        {
            std::lock_guard lock(mutex);
            targets = cores_on(device, true);
            if (auto it = signals.find(device); it != signals.end()) signal = it->second;
            first = next_frame[device];
            // The position advances once per pump, even with no stream or signal on the device.
            // Two pumps of 480 frames start at frames 0 and 480, and streams on one device see the
            // same frame numbers.
            next_frame[device] = first + frames;
        }
        for (const auto& core : targets) {
            const uint32_t channels = core->config.channels;
            std::vector<float> block(frames * channels, 0.0f);
            if (signal) {
                // Samples are interleaved by frame: with two channels, channel 1 of frame 2 lands
                // at index 2 * 2 + 1 = 5.
                for (size_t f = 0; f < frames; ++f)
                    for (uint32_t c = 0; c < channels; ++c) block[f * channels + c] = signal(first + f, c);
            }
            std::lock_guard lock(core->mutex);
            // Checked under the core's mutex because the stream may have been dropped, or its
            // device removed, since the targets were copied.
            if (core->alive && core->started && core->device_present) core->input_callback(block);
        }
    }

    std::vector<float> pump_output(const std::string& device, size_t frames, bool record) {
        std::vector<std::shared_ptr<StreamCore>> targets;
        {
            std::lock_guard lock(mutex);
            targets = cores_on(device, false);
        }
        std::vector<float> first_block;
        for (const auto& core : targets) {
            std::vector<float> block(frames * core->config.channels, unwritten_sample);
            {
                std::lock_guard lock(core->mutex);
                if (!(core->alive && core->started && core->device_present)) continue;
                core->output_callback(block);
            }
            // Recording must come before the move below, which empties the block. Several streams
            // on one device are appended one after another, not mixed.
            if (record) {
                std::lock_guard lock(mutex);
                auto& played_here = played[device];
                played_here.insert(played_here.end(), block.begin(), block.end());
            }
            if (first_block.empty()) first_block = std::move(block);
        }
        return first_block;
    }

    void clock_loop(size_t frames, std::chrono::microseconds period) {
        util::name_this_thread("virtual-audio");
        std::unique_lock clock_lock(clock_mutex);
        while (!clock_stopping) {
            // Released while pumping so that stop_clock can set the flag without waiting for
            // callbacks.
            clock_lock.unlock();
            std::vector<std::string> inputs;
            std::vector<std::string> outputs;
            {
                std::lock_guard lock(mutex);
                for (const auto& core : cores) {
                    auto& names = core->input ? inputs : outputs;
                    // Each device name is kept once, since one pump already serves all its
                    // streams. A second pump in the same round would advance the input's frame
                    // position twice.
                    if (std::find(names.begin(), names.end(), core->device) == names.end())
                        names.push_back(core->device);
                }
            }
            for (const auto& name : inputs) pump_input(name, frames);
            for (const auto& name : outputs) pump_output(name, frames, true);
            clock_lock.lock();
            // The predicate is tested before sleeping, so a stop requested during pumping ends the
            // loop without waiting out the period. The period runs from the end of the pumping, so
            // callback time adds to the spacing of blocks.
            clock_wake.wait_for(clock_lock, period, [&] { return clock_stopping; });
        }
    }
};

namespace {

class VirtualStream final : public Stream {
public:
    VirtualStream(std::shared_ptr<VirtualAudio> system, VirtualAudio::Impl& impl, std::shared_ptr<StreamCore> core)
        : system_(std::move(system)), impl_(impl), core_(std::move(core)) {}

    // Once this returns, no callback of the stream runs again: a pump that still holds the core
    // finds alive false. A callback must not destroy its own stream, because it runs with the
    // mutex locked here already held.
    ~VirtualStream() override {
        {
            std::lock_guard lock(core_->mutex);  // waits for a callback in progress
            core_->alive = false;
        }
        std::lock_guard lock(impl_.mutex);
        std::erase(impl_.cores, core_);
    }

    std::optional<StartError> start() override {
        {
            std::lock_guard lock(impl_.mutex);
            const auto& injected = core_->input ? impl_.faults.input_start_error : impl_.faults.output_start_error;
            // An injected error wins over a missing device.
            if (injected) return injected;
            if (!impl_.device_listed(core_->device)) return StartError{StartError::Kind::device_gone, {}};
        }
        std::lock_guard lock(core_->mutex);
        // Catches a device that was removed and then added again under the same name, which passes
        // the list check above.
        if (!core_->device_present) return StartError{StartError::Kind::device_gone, {}};
        core_->started = true;
        return std::nullopt;
    }

private:
    std::shared_ptr<VirtualAudio> system_;  // keeps impl_ alive
    VirtualAudio::Impl& impl_;
    std::shared_ptr<StreamCore> core_;
};

}  // namespace

VirtualAudio::VirtualAudio() : impl_(std::make_unique<Impl>()) {}

VirtualAudio::~VirtualAudio() { stop_clock(); }

// The constructor is private, so make_shared cannot be used. Shared ownership is required because
// build_stream calls shared_from_this.
std::shared_ptr<VirtualAudio> VirtualAudio::create() { return std::shared_ptr<VirtualAudio>(new VirtualAudio()); }

std::vector<AudioDevice> VirtualAudio::list_devices() {
    std::lock_guard lock(impl_->mutex);
    return impl_->devices;
}

std::optional<std::string> VirtualAudio::default_output_name() {
    std::lock_guard lock(impl_->mutex);
    return impl_->default_output;
}

bool VirtualAudio::has_stream_device(const std::string& name) {
    std::lock_guard lock(impl_->mutex);
    return impl_->device_listed(name) && !impl_->faults.hidden_from_streams.contains(name);
}

BuiltStream VirtualAudio::build_stream(std::shared_ptr<StreamCore> core, const std::string& device_name,
                                       const StreamConfig& config, ErrorCallback error) {
    {
        // This lock ends before has_stream_device is called, which locks the same non-recursive
        // mutex.
        std::lock_guard lock(impl_->mutex);
        const auto& fault = core->input ? impl_->faults.build_input_error : impl_->faults.build_output_error;
        if (fault) return {nullptr, *fault};
    }
    // No core lock is needed here, since no other thread can reach the core until it is pushed
    // into cores.
    core->device = device_name;
    core->config = config;
    core->error_callback = std::move(error);
    if (!has_stream_device(device_name)) return {nullptr, "no device named " + device_name};
    std::lock_guard lock(impl_->mutex);
    impl_->cores.push_back(core);
    return {std::make_unique<VirtualStream>(shared_from_this(), *impl_, core), {}};
}

BuiltStream VirtualAudio::build_input_stream(const std::string& device_name, const StreamConfig& config,
                                             InputCallback data, ErrorCallback error) {
    auto core = std::make_shared<StreamCore>();
    core->input = true;
    core->input_callback = std::move(data);
    return build_stream(std::move(core), device_name, config, std::move(error));
}

BuiltStream VirtualAudio::build_output_stream(const std::string& device_name, const StreamConfig& config,
                                              OutputCallback data, ErrorCallback error) {
    auto core = std::make_shared<StreamCore>();
    core->input = false;
    core->output_callback = std::move(data);
    return build_stream(std::move(core), device_name, config, std::move(error));
}

void VirtualAudio::add_device(const AudioDevice& device) {
    std::lock_guard lock(impl_->mutex);
    impl_->devices.push_back(device);
}

void VirtualAudio::remove_device(const std::string& name) {
    std::vector<std::shared_ptr<StreamCore>> affected;
    {
        std::lock_guard lock(impl_->mutex);
        std::erase_if(impl_->devices, [&](const AudioDevice& d) { return d.name == name; });
        for (const auto& core : impl_->cores)
            if (core->device == name) affected.push_back(core);
    }
    for (const auto& core : affected) {
        std::lock_guard lock(core->mutex);
        // Read before the flag is cleared, so a stream reports a removal at most once and one that
        // was never started stays silent.
        const bool report = core->alive && core->started && core->device_present;
        core->device_present = false;
        if (report && core->error_callback) core->error_callback("device removed");
    }
}

void VirtualAudio::set_default_output(std::optional<std::string> name) {
    std::lock_guard lock(impl_->mutex);
    impl_->default_output = std::move(name);
}

void VirtualAudio::set_faults(VirtualAudioFaults faults) {
    // Replaces the whole set, so passing a default-constructed value ends all injected failures.
    // Streams already started keep running.
    std::lock_guard lock(impl_->mutex);
    impl_->faults = std::move(faults);
}

void VirtualAudio::set_signal(const std::string& device, VirtualSignal signal) {
    std::lock_guard lock(impl_->mutex);
    // Takes effect from the next pump without resetting the frame position. An empty function
    // gives silence.
    impl_->signals[device] = std::move(signal);
}

void VirtualAudio::pump_input(const std::string& device, size_t frames) { impl_->pump_input(device, frames); }

std::vector<float> VirtualAudio::pump_output(const std::string& device, size_t frames) {
    return impl_->pump_output(device, frames, false);
}

void VirtualAudio::start_clock(size_t frames, std::chrono::microseconds period) {
    // A running clock must be joined first, because assigning to a joinable std::thread terminates
    // the program. The flag is then reset before the new thread starts, or its loop would end at
    // once.
    stop_clock();
    {
        std::lock_guard lock(impl_->clock_mutex);
        impl_->clock_stopping = false;
    }
    impl_->clock = std::thread([this, frames, period] { impl_->clock_loop(frames, period); });
}

void VirtualAudio::stop_clock() {
    // Makes repeated calls, and the destructor's call when no clock runs, do nothing.
    if (!impl_->clock.joinable()) return;
    {
        std::lock_guard lock(impl_->clock_mutex);
        impl_->clock_stopping = true;
    }
    impl_->clock_wake.notify_all();
    // Waits for the round in progress, so this must not be called from a callback on the clock
    // thread, which would be joining itself.
    impl_->clock.join();
}

std::vector<float> VirtualAudio::take_played(const std::string& device) {
    std::lock_guard lock(impl_->mutex);
    std::vector<float> out;
    // The swap leaves an empty vector behind, so the next call returns only samples recorded since
    // this one.
    if (auto it = impl_->played.find(device); it != impl_->played.end()) out.swap(it->second);
    return out;
}

std::vector<VirtualStreamInfo> VirtualAudio::streams() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<VirtualStreamInfo> out;
    for (const auto& core : impl_->cores) {
        // Waits for a callback in progress on this core while holding the registry mutex. A stream
        // whose device was removed is still listed until it is dropped.
        std::lock_guard core_lock(core->mutex);
        out.push_back({core->device, core->input, core->config, core->started});
    }
    return out;
}

}  // namespace audio
