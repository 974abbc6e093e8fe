/*
 * Opens and closes the audio monitor to follow the newest wish, one open at a time; `poll_monitor`
 * must keep being called to collect each result.
 */
#include "session/monitor.hpp"

#include "session/session.hpp"

namespace session {

void apply_monitor(Session& session, const MonitorWish& wish) {
    MonitorHold& hold = session.monitor;
    hold.wish = wish;
    if (hold.opening) return;
    hold.monitor.reset();
    hold.error.reset();
    if (!wish.on) return;
    hold.opening_for = wish;
    // An empty name is passed as no output at all.
    std::optional<std::string> output;
    if (!wish.output.empty()) output = wish.output;
    hold.opening = audio::open_monitor(session.services.audio, output, wish.gain);
}

void set_monitor_gain(Session& session, float gain) {
    session.monitor.wish.gain = gain;
    if (session.monitor.monitor) session.monitor.monitor->set_gain(gain);
}

void poll_monitor(Session& session) {
    MonitorHold& hold = session.monitor;
    if (!hold.opening) return;
    auto result = hold.opening->try_recv();
    if (result) {
        // Cleared first, since `apply_monitor` below only stores the wish while an open is held.
        hold.opening.reset();
        if (auto* error = std::get_if<std::string>(&*result)) {
            hold.error = *error;
        } else {
            auto& opened = std::get<audio::AudioMonitor>(*result);
            // The gain may have moved during the open, say from 0.8 to 0.5, so the newest one is
            // set.
            opened.set_gain(hold.wish.gain);
            hold.monitor = std::move(opened);
        }
        // Listening was switched off or another output chosen while the audio was opening.
        if (!hold.wish.on || hold.wish.output != hold.opening_for.output) apply_monitor(session, hold.wish);
    } else if (result.disconnected()) {
        hold.opening.reset();
        hold.error = "The audio thread stopped.";
    }
}

}  // namespace session
