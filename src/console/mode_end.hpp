#pragma once
// Shared by the console modes.
#include "midi/midi_link.hpp"
#include "util/fatal.hpp"

namespace console {

// Thrown to end a mode early with its exit status (the line is printed first).
struct ModeEnd {
    int status;
};

// A worker that no longer takes commands stops the run (status 101).
inline void post_or_stop(midi::MidiLink& link, midi::MidiCommand command) {
    if (!link.post(std::move(command))) util::fatal("the MIDI worker no longer takes commands");
}

}  // namespace console
