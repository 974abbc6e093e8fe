/*
 * Selects WinMM when RtMidi was built with it; there is no fallback system.
 */
#include "midi/rtmidi_platform.hpp"

namespace midi {

std::optional<RtMidi::Api> platform_midi_api() {
    if (api_compiled(RtMidi::WINDOWS_MM)) return RtMidi::WINDOWS_MM;
    return std::nullopt;
}

std::shared_ptr<MidiSystem> fallback_midi() { return nullptr; }

}  // namespace midi
