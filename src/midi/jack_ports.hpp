#pragma once
// MIDI on a running JACK server, with one JACK client for the whole program.
//
// Every JACK client is woken by the server once per period (every 5.3 ms at
// 256 frames and 48 kHz), whether or not any MIDI moves. A port layer that
// opens a client per port (RtMidi does) pays that for the unit's input, its
// output and the thru keyboard; here all of them are ports of one client,
// named "Synthdesk", which is active only while one of them is open.
//
// A server that shuts down, or a port at the other end that goes away, shows
// as the connection's loss: the server's callbacks only take note, and the
// connection looks when asked.
#include <memory>

#include "midi/ports.hpp"

namespace midi {

// A MidiSystem whose create_client gives nothing when no JACK server runs (it
// never starts one).
std::shared_ptr<MidiSystem> jack_midi();

}  // namespace midi
