#include <unistd.h>

#include "midi/jack_ports.hpp"
#include "midi/rtmidi_platform.hpp"

namespace midi {

// The sequencer's device must be there and open to us: RtMidi would print
// its complaint on standard error before any callback could take it.
std::optional<RtMidi::Api> platform_midi_api() {
    if (api_compiled(RtMidi::LINUX_ALSA) && ::access("/dev/snd/seq", R_OK | W_OK) == 0) return RtMidi::LINUX_ALSA;
    return std::nullopt;
}

std::shared_ptr<MidiSystem> fallback_midi() { return jack_midi(); }

}  // namespace midi
