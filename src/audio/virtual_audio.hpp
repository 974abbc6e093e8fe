#pragma once
// In-process audio devices with names, nominal rates and channel counts, for
// tests. Input streams deliver a signal chosen by the test; output streams'
// blocks are collected. Blocks flow either when the test pumps them on its own
// thread (deterministic) or from a clock thread of the virtual system (like a
// real audio system). Devices can be removed while streams run, and building or
// starting a stream can be made to fail.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/audio_system.hpp"

namespace audio {

struct VirtualAudioFaults {
    // Listed as devices, but unknown to the stream side.
    std::set<std::string> hidden_from_streams;
    // Building fails with this text.
    std::optional<std::string> build_input_error;
    std::optional<std::string> build_output_error;
    // Starting fails with this error.
    std::optional<StartError> input_start_error;
    std::optional<StartError> output_start_error;
};

// Sample for one channel of one frame; frames count from 0 per device.
using VirtualSignal = std::function<float(uint64_t frame, uint32_t channel)>;

struct VirtualStreamInfo {
    std::string device;
    bool input = false;
    StreamConfig config;
    bool started = false;
};

struct StreamCore;

class VirtualAudio : public AudioSystem, public std::enable_shared_from_this<VirtualAudio> {
public:
    static std::shared_ptr<VirtualAudio> create();
    ~VirtualAudio() override;

    std::vector<AudioDevice> list_devices() override;
    std::optional<std::string> default_output_name() override;
    bool has_stream_device(const std::string& name) override;
    BuiltStream build_input_stream(const std::string& device_name, const StreamConfig& config, InputCallback data,
                                   ErrorCallback error) override;
    BuiltStream build_output_stream(const std::string& device_name, const StreamConfig& config, OutputCallback data,
                                    ErrorCallback error) override;

    void add_device(const AudioDevice& device);
    // The device leaves the list; its running streams get no more blocks and
    // each reports "device removed" through its error callback.
    void remove_device(const std::string& name);
    void set_default_output(std::optional<std::string> name);
    void set_faults(VirtualAudioFaults faults);
    // The signal of the device's input streams (silence until set).
    void set_signal(const std::string& device, VirtualSignal signal);

    // One block of `frames` frames to every started input stream on the device.
    void pump_input(const std::string& device, size_t frames);
    // One block of `frames` frames from every started output stream on the
    // device; returns the first stream's block (empty when none runs).
    std::vector<float> pump_output(const std::string& device, size_t frames);

    // Every `period`, one block of `frames` frames for every started stream,
    // on a thread of the virtual system, until stop_clock.
    void start_clock(size_t frames, std::chrono::microseconds period);
    void stop_clock();
    // Samples the output streams on the device produced while the clock ran.
    std::vector<float> take_played(const std::string& device);

    // The streams that exist now, in creation order.
    std::vector<VirtualStreamInfo> streams() const;

    struct Impl;

private:
    VirtualAudio();
    BuiltStream build_stream(std::shared_ptr<StreamCore> core, const std::string& device_name,
                             const StreamConfig& config, ErrorCallback error);
    std::unique_ptr<Impl> impl_;
};

}  // namespace audio
