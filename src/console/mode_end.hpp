#pragma once
// Shared by the console modes.
#include <chrono>

#include "midi/midi_link.hpp"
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

}  // namespace console
