#pragma once
// Shared by the console modes.
#include <chrono>
#include <ostream>
#include <type_traits>

#include "console/console_modes.hpp"
#include "midi/midi_link.hpp"
#include "midi/transfers.hpp"
#include "params/program_image.hpp"
#include "util/fatal.hpp"

namespace console {

// Thrown to end a mode early with its exit status (the line is printed first).
struct ModeEnd {
    int status;
};

// How long a mode waits, before it returns, for the threads it started (the
// MIDI worker, the "jdxi-audio" thread) to close their ports and end, so none
// of them is still at work while the process exits.
inline constexpr std::chrono::seconds thread_wait{1};

// The MIDI worker of a console mode: leaving the mode, by return or by
// ModeEnd, closes it and waits up to `thread_wait` for it to end.
class ModeLink : public midi::MidiLink {
public:
    using MidiLink::MidiLink;
    ModeLink(const ModeLink&) = delete;
    ModeLink& operator=(const ModeLink&) = delete;
    ~ModeLink() { close(thread_wait); }
};

// A worker that no longer takes commands stops the run (status 101).
inline void post_or_stop(midi::MidiLink& link, midi::MidiCommand command) {
    if (!link.post(std::move(command))) util::fatal("the MIDI worker no longer takes commands");
}

template <class Event>
bool is(const midi::MidiEvent& e) {
    return std::holds_alternative<Event>(e);
}

// Waits for the first event of kind `Event`, filing Data into the image and
// printing errors on the way. Ends the mode on "no JD-Xi", "timeout" or a lost
// connection (no ReadDone or Sent follows it). While waiting for Connected an
// error means connecting failed (no MIDI system, a port that will not open):
// the worker is asked once more at once (a sound server under load may turn
// one client away), and a second error ends the mode instead of waiting for
// the worker's quiet retries.
template <class Event>
Event wait_for_event(ConsoleEnv& env, midi::MidiLink& link, const params::ParamMap& map,
                     params::ProgramImage& image) {
    bool asked_again = false;
    for (;;) {
        auto event = link.recv_event_for(env.event_limit);
        if (!event) {
            *env.out << "timeout\n";
            throw ModeEnd{1};
        }
        if (auto* data = std::get_if<midi::Data>(&*event)) {
            params::merge(image, map, data->address, data->data);
            continue;
        }
        if (auto* error = std::get_if<midi::Error>(&*event)) {
            if constexpr (std::is_same_v<Event, midi::Connected>) {
                if (!asked_again) {
                    asked_again = true;
                    post_or_stop(link, midi::Connect{});
                    continue;
                }
                *env.out << "failed: " << error->text << "\n";
                throw ModeEnd{1};
            }
            *env.out << "failed: " << error->text << "\n";
        }
        if (auto* lost = std::get_if<midi::Disconnected>(&*event)) {
            *env.out << "failed: " << lost->text << "\n";
            throw ModeEnd{1};
        }
        if (is<midi::NotFound>(*event)) {
            *env.out << "no JD-Xi\n";
            throw ModeEnd{1};
        }
        if (auto* wanted = std::get_if<Event>(&*event)) return std::move(*wanted);
    }
}

using midi::request_for;

}  // namespace console
