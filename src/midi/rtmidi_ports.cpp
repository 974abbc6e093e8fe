// The system's MIDI through RtMidi: CoreMIDI on macOS, WinMM on Windows and
// the ALSA sequencer on Linux; on Linux, JACK when the sequencer is not there,
// through our own single-client layer (rtmidi_platform.hpp says which).
//
// RtMidi prints its errors on standard error unless an error callback is set,
// and each RtMidi object is its own system client, created in its constructor
// before a callback can be installed. So an API is only chosen after a silent
// probe shows that it can start; every object then gets an error callback at
// once, and its errors come back to us as result texts.
#include <RtMidi.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <mutex>
#include <sstream>

#include "midi/ports.hpp"
#include "midi/rtmidi_platform.hpp"
#include "util/text.hpp"

namespace midi {
namespace {

// Where RtMidi's errors go instead of the console. RtMidi may report from its
// own input thread, hence the lock.
class ErrorSink {
public:
    static void callback(RtMidiError::Type type, const std::string& text, void* user) {
        auto* sink = static_cast<ErrorSink*>(user);
        if (type == RtMidiError::DEBUG_WARNING) return;
        std::lock_guard lock(sink->mutex_);
        if (!sink->error_) sink->error_ = text;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        error_.reset();
    }

    std::optional<std::string> take() {
        std::lock_guard lock(mutex_);
        auto e = std::move(error_);
        error_.reset();
        return e;
    }

private:
    std::mutex mutex_;
    std::optional<std::string> error_;
};

// An RtMidi object together with the sink its callback writes to.
template <class T>
struct Endpoint {
    std::unique_ptr<ErrorSink> sink;
    std::unique_ptr<T> midi;
};

// RtMidi's warnings go to std::cerr until an error callback is set, which only
// a constructed object can take; WinMM warns while constructing when the system
// has no MIDI device at all. What it says then is not the console's: swallowed.
class QuietConstruction {
public:
    QuietConstruction() : lock_(mutex()), saved_(std::cerr.rdbuf(&sink_)) {}
    ~QuietConstruction() { std::cerr.rdbuf(saved_); }
    QuietConstruction(const QuietConstruction&) = delete;
    QuietConstruction& operator=(const QuietConstruction&) = delete;

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    std::lock_guard<std::mutex> lock_;
    std::stringbuf sink_;
    std::streambuf* saved_;
};

template <class T>
std::optional<Endpoint<T>> make_endpoint(RtMidi::Api api, const std::string& client_name) {
    Endpoint<T> e{std::make_unique<ErrorSink>(), nullptr};
    try {
        QuietConstruction quiet;
        e.midi = std::make_unique<T>(api, client_name);
    } catch (const RtMidiError&) {
        return std::nullopt;
    }
    e.midi->setErrorCallback(&ErrorSink::callback, e.sink.get());
    return e;
}

template <class T>
std::vector<std::optional<std::string>> port_names(Endpoint<T>& e) {
    std::vector<std::optional<std::string>> names;
    const unsigned count = e.midi->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        e.sink->clear();
        std::string name = e.midi->getPortName(i);
        if (e.sink->take() || name.empty() || is_own_port(name))
            names.emplace_back();
        else
            names.emplace_back(std::move(name));
    }
    return names;
}

bool mentions_connecting(const std::string& text) {
    const std::string lower = util::ascii_lower(text);
    return lower.find("connect") != std::string::npos || lower.find("subscri") != std::string::npos ||
           lower.find("invalid") != std::string::npos;
}

struct InputTarget {
    InputCallback callback;
};

void deliver(double, std::vector<unsigned char>* message, void* user) {
    if (!message || message->empty()) return;
    auto* target = static_cast<InputTarget*>(user);
    target->callback(std::span<const uint8_t>(message->data(), message->size()));
}

class RtInput : public InputConnection {
public:
    RtInput(std::unique_ptr<InputTarget> target, Endpoint<RtMidiIn> endpoint)
        : target_(std::move(target)), endpoint_(std::move(endpoint)) {}
    ~RtInput() override {
        // The port closes and RtMidi's thread stops before the callback target goes.
        endpoint_.midi->closePort();
        endpoint_.midi.reset();
    }

private:
    std::unique_ptr<InputTarget> target_;
    Endpoint<RtMidiIn> endpoint_;
};

class RtOutput : public OutputConnection {
public:
    explicit RtOutput(Endpoint<RtMidiOut> endpoint) : endpoint_(std::move(endpoint)) {}
    ~RtOutput() override { endpoint_.midi->closePort(); }

    // The worker's messages and those a thru input forwards from RtMidi's
    // input thread take turns, each whole.
    bool send(std::span<const uint8_t> message) override {
        if (message.empty()) return false;
        std::lock_guard lock(mutex_);
        endpoint_.sink->clear();
        endpoint_.midi->sendMessage(message.data(), message.size());
        return !endpoint_.sink->take();
    }

private:
    std::mutex mutex_;
    Endpoint<RtMidiOut> endpoint_;
};

class RtClient : public MidiClient {
public:
    RtClient(RtMidi::Api api, std::string name, Endpoint<RtMidiIn> inputs)
        : api_(api), name_(std::move(name)), inputs_(std::move(inputs)) {}

    std::vector<std::optional<std::string>> source_names() override {
        if (!ensure_inputs()) return {};
        return port_names(*inputs_);
    }

    std::vector<std::optional<std::string>> destination_names() override {
        if (!ensure_outputs()) return {};
        return port_names(*outputs_);
    }

    Opened<InputConnection> open_input(size_t source_index, const std::string& port_name, InputFilter filter,
                                       InputCallback callback) override {
        // The listing object becomes the connection, so the index means what it
        // meant in the listing.
        if (!ensure_inputs()) return {nullptr, "error creating MIDI input port"};
        Endpoint<RtMidiIn> e = std::move(*inputs_);
        inputs_.reset();
        if (source_index >= e.midi->getPortCount()) return {nullptr, "error connecting MIDI input port"};
        auto target = std::make_unique<InputTarget>(InputTarget{std::move(callback)});
        e.sink->clear();
        e.midi->ignoreTypes(filter.sysex, filter.timing, filter.active_sensing);
        e.midi->setCallback(&deliver, target.get());
        e.midi->openPort(static_cast<unsigned>(source_index), port_name);
        auto error = e.sink->take();
        if (error || !e.midi->isPortOpen()) {
            e.midi->closePort();
            e.midi.reset();
            if (error && mentions_connecting(*error)) return {nullptr, "error connecting MIDI input port"};
            return {nullptr, "error creating MIDI input port"};
        }
        return {std::make_unique<RtInput>(std::move(target), std::move(e)), {}};
    }

    Opened<OutputConnection> open_output(size_t destination_index, const std::string& port_name) override {
        if (!ensure_outputs()) return {nullptr, "error creating MIDI output port"};
        Endpoint<RtMidiOut> e = std::move(*outputs_);
        outputs_.reset();
        if (destination_index >= e.midi->getPortCount()) return {nullptr, "error creating MIDI output port"};
        e.sink->clear();
        e.midi->openPort(static_cast<unsigned>(destination_index), port_name);
        if (e.sink->take() || !e.midi->isPortOpen()) {
            e.midi->closePort();
            return {nullptr, "error creating MIDI output port"};
        }
        return {std::make_unique<RtOutput>(std::move(e)), {}};
    }

private:
    bool ensure_inputs() {
        if (!inputs_) inputs_ = make_endpoint<RtMidiIn>(api_, name_);
        return inputs_.has_value();
    }
    bool ensure_outputs() {
        if (!outputs_) outputs_ = make_endpoint<RtMidiOut>(api_, name_);
        return outputs_.has_value();
    }

    RtMidi::Api api_;
    std::string name_;
    std::optional<Endpoint<RtMidiIn>> inputs_;
    std::optional<Endpoint<RtMidiOut>> outputs_;
};

class RtMidiSystem : public MidiSystem {
public:
    std::unique_ptr<MidiClient> create_client(const std::string& name) override {
        const auto api = platform_midi_api();
        if (!api) return fallback_ ? fallback_->create_client(name) : nullptr;
        auto inputs = make_endpoint<RtMidiIn>(*api, name);
        if (!inputs) return nullptr;
        return std::make_unique<RtClient>(*api, name, std::move(*inputs));
    }

private:
    std::shared_ptr<MidiSystem> fallback_ = fallback_midi();
};

}  // namespace

bool api_compiled(RtMidi::Api api) {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

std::shared_ptr<MidiSystem> system_midi() { return std::make_shared<RtMidiSystem>(); }

}  // namespace midi
