// The system's audio through RtAudio. Every stream has its own RtAudio
// instance. RtAudio reports errors through a plain function pointer without a
// context argument, so each open stream borrows one of a fixed set of error
// trampolines; errors raised while this code is inside an RtAudio call on the
// same thread (opening, starting, closing) are captured instead of forwarded.
#include <RtAudio.h>

#include <array>
#include <chrono>
#include <mutex>
#include <utility>

#include "audio/rtaudio_platform.hpp"

#include "audio/audio_system.hpp"

namespace audio {
namespace {

// Frames per block asked of the system; JACK uses its server's size instead.
constexpr unsigned default_buffer_frames = 512;

// ---- errors raised synchronously inside our own RtAudio calls ----

thread_local std::string* t_captured = nullptr;

class CaptureErrors {
public:
    explicit CaptureErrors(std::string& into) : previous_(t_captured) { t_captured = &into; }
    ~CaptureErrors() { t_captured = previous_; }
    CaptureErrors(const CaptureErrors&) = delete;
    CaptureErrors& operator=(const CaptureErrors&) = delete;

private:
    std::string* previous_;
};

// ---- error trampolines, one per open stream ----

constexpr size_t error_slot_count = 32;

struct ErrorSlot {
    std::mutex mutex;
    bool taken = false;
    ErrorCallback callback;
};

// Never destroyed: a stream closed by a thread that outlives main (an audio
// thread still stopping when the process exits) releases its slot after static
// destruction has begun.
std::array<ErrorSlot, error_slot_count>& error_slots = *new std::array<ErrorSlot, error_slot_count>;

void route_error(size_t slot, RtAudioError::Type type, const std::string& text) {
    if (t_captured) {
        if (type != RtAudioError::WARNING && type != RtAudioError::DEBUG_WARNING && t_captured->empty())
            *t_captured = text;
        return;
    }
    ErrorSlot& s = error_slots[slot];
    std::lock_guard lock(s.mutex);
    if (s.callback) s.callback(text);
}

template <size_t I>
void error_trampoline(RtAudioError::Type type, const std::string& text) {
    route_error(I, type, text);
}

template <size_t... I>
constexpr std::array<RtAudioErrorCallback, sizeof...(I)> make_trampolines(std::index_sequence<I...>) {
    return {&error_trampoline<I>...};
}

constexpr auto error_trampolines = make_trampolines(std::make_index_sequence<error_slot_count>{});

std::optional<size_t> take_error_slot(ErrorCallback callback) {
    for (size_t i = 0; i < error_slot_count; ++i) {
        std::lock_guard lock(error_slots[i].mutex);
        if (!error_slots[i].taken) {
            error_slots[i].taken = true;
            error_slots[i].callback = std::move(callback);
            return i;
        }
    }
    return std::nullopt;
}

void release_error_slot(size_t slot) {
    ErrorCallback dropped;
    std::lock_guard lock(error_slots[slot].mutex);
    dropped.swap(error_slots[slot].callback);
    error_slots[slot].taken = false;
}

std::unique_ptr<RtAudio> make_rtaudio(RtAudio::Api api) {
    quiet_platform_audio();
    std::string captured;
    CaptureErrors capture(captured);
    try {
        auto rt = std::make_unique<RtAudio>(api);
        rt->showWarnings(false);
        return rt;
    } catch (const RtAudioError&) {
        return nullptr;
    }
}

unsigned device_count(RtAudio& rt) {
    std::string captured;
    CaptureErrors capture(captured);
    try {
        return rt.getDeviceCount();
    } catch (const RtAudioError&) {
        return 0;
    }
}

std::optional<RtAudio::DeviceInfo> device_info(RtAudio& rt, unsigned id) {
    std::string captured;
    CaptureErrors capture(captured);
    try {
        return rt.getDeviceInfo(id);
    } catch (const RtAudioError&) {
        return std::nullopt;
    }
}

// One enumeration of the devices of one API. Ids are positions in `names`
// (a device whose name cannot be read keeps its place with an empty name).
struct Enumeration {
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    std::vector<std::string> names;
    std::vector<AudioDevice> devices;
    std::chrono::steady_clock::time_point taken;
};

Enumeration enumerate(RtAudio::Api api, RtAudio& rt, unsigned count) {
    Enumeration e{api, {}, {}, std::chrono::steady_clock::now()};
    for (unsigned id = 0; id < count; ++id) {
        auto info = device_info(rt, id);
        e.names.push_back(info ? info->name : std::string());
        if (!info || info->name.empty()) continue;
        e.devices.push_back({info->name, static_cast<double>(info->preferredSampleRate), info->inputChannels,
                             info->outputChannels});
    }
    return e;
}

// The first compiled API that lists any device, trying `preferred` first; an
// empty enumeration when none does.
Enumeration enumerate_first_api(RtAudio::Api preferred) {
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    if (preferred != RtAudio::UNSPECIFIED) apis.insert(apis.begin(), preferred);
    for (RtAudio::Api api : apis) {
        if (api == RtAudio::RTAUDIO_DUMMY) continue;
        auto rt = make_rtaudio(api);
        if (!rt) continue;
        if (const unsigned count = device_count(*rt); count > 0) return enumerate(api, *rt, count);
    }
    return Enumeration{RtAudio::UNSPECIFIED, {}, {}, std::chrono::steady_clock::now()};
}

std::optional<unsigned> find_device_id(RtAudio& rt, const std::string& name) {
    const unsigned count = device_count(rt);
    for (unsigned id = 0; id < count; ++id) {
        auto info = device_info(rt, id);
        if (info && info->name == name) return id;
    }
    return std::nullopt;
}

std::optional<unsigned> position_of(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<unsigned>(i);
    return std::nullopt;
}

enum class Direction { input, output };

class RtStream final : public Stream {
public:
    RtStream(RtAudio::Api api, std::unique_ptr<RtAudio> rt, std::string device, Direction direction,
             uint32_t channels, InputCallback input, OutputCallback output)
        : api_(api),
          rt_(std::move(rt)),
          device_(std::move(device)),
          direction_(direction),
          channels_(channels),
          input_(std::move(input)),
          output_(std::move(output)) {}

    ~RtStream() override {
        {
            std::string captured;
            CaptureErrors capture(captured);
            try {
                if (rt_->isStreamOpen()) rt_->closeStream();
            } catch (const RtAudioError&) {
            }
            rt_.reset();
        }
        if (slot_) release_error_slot(*slot_);
    }

    // Empty on success, else the system's text.
    std::string open(unsigned device_id, uint32_t sample_rate, ErrorCallback error) {
        slot_ = take_error_slot(std::move(error));
        if (!slot_) return "too many open audio streams";
        RtAudio::StreamParameters params;
        params.deviceId = device_id;
        params.nChannels = channels_;
        RtAudio::StreamOptions options;
        options.streamName = direction_ == Direction::input ? "Synthdesk in" : "Synthdesk out";
        unsigned frames = default_buffer_frames;
        std::string captured;
        CaptureErrors capture(captured);
        try {
            rt_->openStream(direction_ == Direction::output ? &params : nullptr,
                            direction_ == Direction::input ? &params : nullptr, RTAUDIO_FLOAT32, sample_rate,
                            &frames, &RtStream::on_data, this, &options, error_trampolines[*slot_]);
        } catch (const RtAudioError& e) {
            if (captured.empty()) captured = e.what();
        }
        if (captured.empty() && !rt_->isStreamOpen()) captured = "the stream did not open";
        return captured;
    }

    std::optional<StartError> start() override {
        std::string captured;
        {
            CaptureErrors capture(captured);
            try {
                rt_->startStream();
            } catch (const RtAudioError& e) {
                if (captured.empty()) captured = e.what();
            }
        }
        if (captured.empty() && rt_->isStreamRunning()) return std::nullopt;
        if (captured.empty()) captured = "the stream did not start";
        auto probe = make_rtaudio(api_);
        if (!probe || !find_device_id(*probe, device_)) return StartError{StartError::Kind::device_gone, {}};
        return StartError{StartError::Kind::backend, captured};
    }

private:
    static int on_data(void* out, void* in, unsigned frames, double, RtAudioStreamStatus, void* user) {
        auto* self = static_cast<RtStream*>(user);
        const size_t samples = static_cast<size_t>(frames) * self->channels_;
        if (self->direction_ == Direction::input) {
            if (in) self->input_(std::span<const float>(static_cast<const float*>(in), samples));
        } else if (out) {
            self->output_(std::span<float>(static_cast<float*>(out), samples));
        }
        return 0;
    }

    RtAudio::Api api_;
    std::unique_ptr<RtAudio> rt_;
    std::string device_;
    Direction direction_;
    uint32_t channels_;
    InputCallback input_;
    OutputCallback output_;
    std::optional<size_t> slot_;
};

// Each query of a device's properties is a round trip to the sound server (a
// client opened and closed, with JACK), so the last enumeration is kept for a
// moment: the name lookups that follow a listing (opening the monitor lists,
// looks up, then builds) use it instead of enumerating again. A stream is only
// built after the device at the remembered id is confirmed by name.
class RtAudioSystem final : public AudioSystem {
public:
    std::vector<AudioDevice> list_devices() override { return enumerate_now().devices; }

    std::optional<std::string> default_output_name() override {
        const RtAudio::Api api = recent().api;
        auto rt = make_rtaudio(api);
        if (!rt || device_count(*rt) == 0) return std::nullopt;
        std::optional<unsigned> id;
        {
            std::string captured;
            CaptureErrors capture(captured);
            try {
                id = rt->getDefaultOutputDevice();
            } catch (const RtAudioError&) {
            }
        }
        if (!id) return std::nullopt;
        auto info = device_info(*rt, *id);
        if (!info || info->name.empty() || info->outputChannels == 0) return std::nullopt;
        return info->name;
    }

    bool has_stream_device(const std::string& name) override {
        return position_of(recent().names, name).has_value();
    }

    BuiltStream build_input_stream(const std::string& device_name, const StreamConfig& config, InputCallback data,
                                   ErrorCallback error) override {
        return build(device_name, config, Direction::input, std::move(data), {}, std::move(error));
    }

    BuiltStream build_output_stream(const std::string& device_name, const StreamConfig& config, OutputCallback data,
                                    ErrorCallback error) override {
        return build(device_name, config, Direction::output, {}, std::move(data), std::move(error));
    }

private:
    static constexpr auto enumeration_reuse = std::chrono::seconds(2);

    Enumeration enumerate_now() {
        RtAudio::Api preferred;
        {
            std::lock_guard lock(mutex_);
            preferred = last_.api;
        }
        Enumeration e = enumerate_first_api(preferred);
        std::lock_guard lock(mutex_);
        last_ = e;
        return e;
    }

    Enumeration recent() {
        {
            std::lock_guard lock(mutex_);
            if (last_.api != RtAudio::UNSPECIFIED &&
                std::chrono::steady_clock::now() - last_.taken < enumeration_reuse)
                return last_;
        }
        return enumerate_now();
    }

    BuiltStream build(const std::string& device_name, const StreamConfig& config, Direction direction,
                      InputCallback input, OutputCallback output, ErrorCallback error) {
        const Enumeration e = recent();
        auto rt = make_rtaudio(e.api);
        if (!rt) return {nullptr, "no audio system available"};
        std::optional<unsigned> id = position_of(e.names, device_name);
        if (id) {
            auto info = device_info(*rt, *id);
            if (!info || info->name != device_name) id = find_device_id(*rt, device_name);
        }
        if (!id) return {nullptr, "no device named " + device_name};
        auto stream = std::make_unique<RtStream>(e.api, std::move(rt), device_name, direction, config.channels,
                                                 std::move(input), std::move(output));
        std::string failure = stream->open(*id, config.sample_rate, std::move(error));
        if (!failure.empty()) return {nullptr, failure};
        return {std::move(stream), {}};
    }

    std::mutex mutex_;
    Enumeration last_;
};

}  // namespace

std::shared_ptr<AudioSystem> system_audio() { return std::make_shared<RtAudioSystem>(); }

}  // namespace audio
