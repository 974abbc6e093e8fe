#pragma once
// Nothing on the window's first frame needs the sound server: the MIDI
// worker's connection, the port and device listings and the audio monitor
// all wait behind a gate the window opens once its first frame is on screen,
// so they do not compete with it for the processor. A call from the thread
// that made the gate never waits: it opens the gate (the window needed the
// server after all).
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/audio_system.hpp"
#include "midi/ports.hpp"

namespace app {

class StartGate {
public:
    StartGate() : owner_(std::this_thread::get_id()) {}
    void open();
    // Returns once the gate is open.
    void pass();
    bool is_open() const;

private:
    std::thread::id owner_;
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// The system's MIDI and audio, each call made once the gate is open.
std::shared_ptr<midi::MidiSystem> behind(std::shared_ptr<StartGate> gate, std::shared_ptr<midi::MidiSystem> system);
std::shared_ptr<audio::AudioSystem> behind(std::shared_ptr<StartGate> gate,
                                           std::shared_ptr<audio::AudioSystem> system);

}  // namespace app
