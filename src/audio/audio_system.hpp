#pragma once
// The audio device and stream layer: lists the system's devices with their
// nominal rates and channel counts, and opens input or output streams by device
// name. Streams carry interleaved 32-bit float samples at the device's default
// buffer size. Two implementations: the system's (RtAudio) and an in-process one
// with virtual devices (virtual_audio.hpp).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace audio {

// One device as the system describes it. A query that fails gives 0 / 0.0.
struct AudioDevice {
    std::string name;
    double sample_rate = 0.0;  // nominal rate
    uint32_t input_channels = 0;
    uint32_t output_channels = 0;

    bool operator==(const AudioDevice&) const = default;
};

struct StreamConfig {
    uint32_t channels = 2;
    uint32_t sample_rate = 48000;
};

// Called on an audio system thread with one block of interleaved samples
// (a whole number of frames of `channels` samples each).
using InputCallback = std::function<void(std::span<const float> samples)>;
// Fills one block; the block arrives with unspecified content.
using OutputCallback = std::function<void(std::span<float> samples)>;
// A running stream's problem, reported on a system thread (never from inside
// the data callback). The stream keeps its state; it may stay silent.
using ErrorCallback = std::function<void(const std::string& text)>;

// Why a stream did not start.
struct StartError {
    enum class Kind { device_gone, backend };
    Kind kind = Kind::backend;
    std::string description;  // the system's words, for Kind::backend
};

// "the device associated with the stream is no longer available", or
// "A backend-specific error has occurred: " + the description.
std::string start_error_text(const StartError& error);

// An open stream. Dropping it stops the stream: once the destructor returns,
// its callbacks are not called again.
class Stream {
public:
    virtual ~Stream() = default;
    // Nothing on success.
    virtual std::optional<StartError> start() = 0;
};

struct BuiltStream {
    std::unique_ptr<Stream> stream;  // set on success
    std::string error;               // the system's text otherwise
};

class AudioSystem {
public:
    virtual ~AudioSystem() = default;

    // Every device in the system's order; devices without a readable name are left out.
    virtual std::vector<AudioDevice> list_devices() = 0;
    // Name of the system's default output device, if there is one.
    virtual std::optional<std::string> default_output_name() = 0;

    // Whether the stream side knows a device of exactly this name.
    virtual bool has_stream_device(const std::string& name) = 0;
    // Streams on the first device of exactly this name.
    virtual BuiltStream build_input_stream(const std::string& device_name, const StreamConfig& config,
                                           InputCallback data, ErrorCallback error) = 0;
    virtual BuiltStream build_output_stream(const std::string& device_name, const StreamConfig& config,
                                            OutputCallback data, ErrorCallback error) = 0;
};

// The system's audio (RtAudio). On Linux the first compiled API that lists any
// device is used: JACK when a server runs, else PulseAudio, else ALSA. Nothing
// it does prints on the console; problems come back as texts.
std::shared_ptr<AudioSystem> system_audio();

}  // namespace audio
