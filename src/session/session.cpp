/*
 * Joins the session's parts and drives them frame by frame: the worker's waiting events go first,
 * to a running backup or else the sound, and the timed work follows.
 */
#include "session/session.hpp"

#include <algorithm>
#include <thread>

#include "session/library_work.hpp"

namespace session {

Session::Session(Services services_)
    : services(std::move(services_)),
      midi(services.midi, services.wake_up),
      params(std::make_shared<const params::ParamMap>(params::load_param_map())),
      sound(params, [this](midi::MidiCommand command) { post(std::move(command)); }, services.now) {}

Session::~Session() {
    if (monitor.monitor) monitor.monitor->stop(std::chrono::seconds(1));
    midi.close(std::chrono::seconds(1));
    // Bounded, so a background job that hangs delays the end by about a second at most.
    const auto limit = Clock::now() + std::chrono::seconds(1);
    while (background_running->load() > 0 && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void Session::frame() {
    for (auto& event : midi.drain()) handle(event);
    sound.tick();
    put_on_work(*this);
    library_work(*this);
    poll_monitor(*this);
}

void Session::handle(const midi::MidiEvent& event) {
    if (backup.run && !backup.run->finished() && backup.run->handle(event)) return;
    sound.handle(event);
}

// Wishes of 50, 20 and 30 leave 20; a negative one counts as 0.
void Session::want_frame_within(int ms) {
    ms = std::max(ms, 0);
    frame_wish_ = frame_wish_ ? std::min(*frame_wish_, ms) : ms;
}

}  // namespace session
