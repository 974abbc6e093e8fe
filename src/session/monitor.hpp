#pragma once
// Listening to the unit's USB audio: the monitor stream the session holds,
// opened beside the caller on the output asked for. Asked again while one
// opens, the newest wish is carried out once the open ends.
#include <optional>
#include <string>

#include "audio/monitor.hpp"
#include "util/channel.hpp"

namespace session {

struct Session;

// What the user asked for: listening or not, on which output (empty: the
// system's default), at which gain.
struct MonitorWish {
    bool on = false;
    std::string output;
    float gain = 0.8f;
    bool operator==(const MonitorWish&) const = default;
};

struct MonitorHold {
    std::optional<audio::AudioMonitor> monitor;
    std::optional<util::Receiver<audio::MonitorOpenResult>> opening;
    // Why the last open failed (shown until the next one).
    std::optional<std::string> error;
    MonitorWish wish;
    // The wish the open in progress carries out.
    MonitorWish opening_for;
};

// Brings the audio in line with `wish`: closes the stream, and opens one when
// listening is wished. While an open is in progress only the wish is kept.
void apply_monitor(Session& session, const MonitorWish& wish);
// The gain of the stream now and of one still opening.
void set_monitor_gain(Session& session, float gain);
// Once per frame: an open's end (a wish changed meanwhile is applied then).
void poll_monitor(Session& session);

}  // namespace session
