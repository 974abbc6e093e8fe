#pragma once
// Which MIDI API the system's port layer uses, per platform.
#include <RtMidi.h>

#include <memory>
#include <optional>

#include "midi/ports.hpp"

namespace midi {

// The platform's RtMidi API when it was compiled in and can start now; nothing
// otherwise.
std::optional<RtMidi::Api> platform_midi_api();
// What serves when no RtMidi API can start: JACK on Linux, nothing elsewhere.
std::shared_ptr<MidiSystem> fallback_midi();

// Whether RtMidi was built with `api`.
bool api_compiled(RtMidi::Api api);

}  // namespace midi
