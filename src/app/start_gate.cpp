/*
 * Holds back calls to the MIDI and audio systems until a gate is opened. The two wrappers call
 * pass() before they hand a call to the inner system; pass() blocks the calling thread until open_
 * is set, except on the owner's thread, which opens the gate itself. Nothing here closes it again,
 * so later calls go straight through.
 */
#include "app/start_gate.hpp"

namespace app {

void StartGate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    // Notified after the lock is released, so the woken threads do not run into a mutex still held
    // here.
    opened_.notify_all();
}

void StartGate::pass() {
    // The owner never waits: its first call through a wrapper lets the waiting threads go on as
    // well.
    if (std::this_thread::get_id() == owner_) {
        open();
        return;
    }
    std::unique_lock lock(mutex_);
    // The condition covers a gate opened before the wait began and wake-ups without a
    // notification.
    opened_.wait(lock, [this] { return open_; });
}

bool StartGate::is_open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

namespace {

// Only making a client is gated; the client is the inner system's own, and calls on it do not come
// through here.
class GatedMidi : public midi::MidiSystem {
public:
    GatedMidi(std::shared_ptr<StartGate> gate, std::shared_ptr<midi::MidiSystem> inner)
        : gate_(std::move(gate)), inner_(std::move(inner)) {}
    std::unique_ptr<midi::MidiClient> create_client(const std::string& name) override {
        gate_->pass();
        return inner_->create_client(name);
    }

private:
    std::shared_ptr<StartGate> gate_;
    std::shared_ptr<midi::MidiSystem> inner_;
};

class GatedAudio : public audio::AudioSystem {
public:
    GatedAudio(std::shared_ptr<StartGate> gate, std::shared_ptr<audio::AudioSystem> inner)
        : gate_(std::move(gate)), inner_(std::move(inner)) {}
    std::vector<audio::AudioDevice> list_devices() override {
        gate_->pass();
        return inner_->list_devices();
    }
    std::optional<std::string> default_output_name() override {
        gate_->pass();
        return inner_->default_output_name();
    }
    bool has_stream_device(const std::string& name) override {
        gate_->pass();
        return inner_->has_stream_device(name);
    }
    audio::BuiltStream build_input_stream(const std::string& device_name, const audio::StreamConfig& config,
                                          audio::InputCallback data, audio::ErrorCallback error) override {
        gate_->pass();
        return inner_->build_input_stream(device_name, config, std::move(data), std::move(error));
    }
    audio::BuiltStream build_output_stream(const std::string& device_name, const audio::StreamConfig& config,
                                           audio::OutputCallback data, audio::ErrorCallback error) override {
        gate_->pass();
        return inner_->build_output_stream(device_name, config, std::move(data), std::move(error));
    }

private:
    std::shared_ptr<StartGate> gate_;
    std::shared_ptr<audio::AudioSystem> inner_;
};

}  // namespace

// The wrapper shares ownership of the gate and the inner system, so both live at least as long as
// it does.
std::shared_ptr<midi::MidiSystem> behind(std::shared_ptr<StartGate> gate, std::shared_ptr<midi::MidiSystem> system) {
    return std::make_shared<GatedMidi>(std::move(gate), std::move(system));
}

std::shared_ptr<audio::AudioSystem> behind(std::shared_ptr<StartGate> gate,
                                           std::shared_ptr<audio::AudioSystem> system) {
    return std::make_shared<GatedAudio>(std::move(gate), std::move(system));
}

}  // namespace app
