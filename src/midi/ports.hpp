#pragma once
// The MIDI port layer: lists ports by display name and opens the three kinds of
// connection the editor uses. Two implementations: the system's (RtMidi, or our
// own JACK client; see system_midi) and an in-process one with virtual ports
// (virtual_ports.hpp).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace midi {

using Bytes = std::vector<uint8_t>;

// What an input drops before its callback sees it.
struct InputFilter {
    bool sysex = false;           // F0 ... F7
    bool timing = false;          // F1 quarter frame, F8 clock
    bool active_sensing = false;  // FE
};
// The unit's input: timing and active sensing dropped, SysEx kept.
inline constexpr InputFilter unit_input_filter{false, true, true};
// A thru keyboard: SysEx, timing and active sensing dropped.
inline constexpr InputFilter thru_input_filter{true, true, true};

// Called on the port layer's own thread with a whole message or a raw chunk.
using InputCallback = std::function<void(std::span<const uint8_t>)>;

// What ended an open connection from outside, in rising weight: the port at
// the other end went away (the device was unplugged, its program ended), or
// the MIDI system itself stopped (the JACK server shut down). A lost
// connection stays lost; only a new one reaches the port again.
enum class Loss : uint8_t { none, peer, system };

// An open input; dropping it disconnects and disposes the port.
class InputConnection {
public:
    virtual ~InputConnection() = default;
    // Cheap while nothing changed on the system (a port layer that cannot
    // tell never reports a loss).
    virtual Loss lost() { return Loss::none; }
};

// An open output bound to one destination.
class OutputConnection {
public:
    virtual ~OutputConnection() = default;
    // One message as one packet, delivered now. False when the system rejects it.
    virtual bool send(std::span<const uint8_t> message) = 0;
    // A channel message (at most three bytes) from an input callback of the
    // same MIDI system, on the callback's thread, while the worker may be
    // sending: it goes out without waiting for the worker, never inside one
    // of the worker's messages. On JACK it leaves in the cycle it came in
    // (inputs are handled before outputs), at its own frame, without
    // allocating, locking or waiting. False when it cannot go (dropped).
    virtual bool forward(std::span<const uint8_t> message) { return send(message); }
    // As InputConnection::lost.
    virtual Loss lost() { return Loss::none; }

    // A read's next request, handed over before the reply it waits for: it
    // leaves as soon as an input of the same MIDI system brings a whole,
    // valid DT1 holding the byte before `end` of the area [start, end) (the
    // reply's last part). On JACK that is in the very cycle the reply comes
    // in, without the worker. False when this output cannot (the request is
    // then the worker's to send). At most one is armed at a time.
    virtual bool arm_after_reply(std::span<const uint8_t> request, uint32_t start, uint32_t end) {
        (void)request, (void)start, (void)end;
        return false;
    }
    // Takes back what is armed: true when it left (or is leaving) already.
    virtual bool disarm() { return false; }
};

template <class T>
struct Opened {
    std::unique_ptr<T> connection;  // set on success
    std::string error;              // the port layer's error text otherwise
};

// A client of the MIDI system under a name ("Synthdesk", "Synthdesk thru", ...).
// On JACK the program's clients share one JACK client, "Synthdesk", and the
// name is not used.
class MidiClient {
public:
    virtual ~MidiClient() = default;
    // Display names in the system's order; nothing for a name that cannot be read.
    virtual std::vector<std::optional<std::string>> source_names() = 0;
    virtual std::vector<std::optional<std::string>> destination_names() = 0;
    // Errors: "error creating MIDI input port", "error connecting MIDI input port".
    virtual Opened<InputConnection> open_input(size_t source_index, const std::string& port_name,
                                               InputFilter filter, InputCallback callback) = 0;
    // Error: "error creating MIDI output port".
    virtual Opened<OutputConnection> open_output(size_t destination_index, const std::string& port_name) = 0;
};

class MidiSystem {
public:
    virtual ~MidiSystem() = default;
    // Nothing when the client cannot be created.
    virtual std::unique_ptr<MidiClient> create_client(const std::string& name) = 0;
};

// The system's MIDI: CoreMIDI on macOS, the ALSA sequencer on Linux (both
// through RtMidi), or else a running JACK server (one client for the program).
std::shared_ptr<MidiSystem> system_midi();

// Full Unicode lower-casing of a UTF-8 name, then a substring search for "jd-xi".
bool is_jdxi_name(const std::string& display_name);

// JACK and the ALSA sequencer list the ports of every client, this program's own
// included ("Synthdesk:jdxi-out 130:0"). The system's port layer reports them as
// unreadable, so no rule picks them: a thru input on our own output would feed
// every forwarded note back into itself.
bool is_own_port(const std::string& display_name);

// The name a thru keyboard is shown, stored and matched under. RtMidi's ALSA
// port names end in the sequencer's client and port numbers ("Keystation
// 49:Keystation 49 MIDI 1 24:0"), which change with the plug order; the
// display name leaves them out, so a stored thru port is found again after a
// replug or a reboot. Other names are returned as they are.
std::string thru_display_name(const std::string& port_name);

// Display names of the sources whose names do not look like the unit, for the
// "MIDI in" menu.
std::vector<std::string> list_thru_candidates(MidiSystem& system);

struct UnitPorts {
    std::optional<size_t> source;
    std::optional<size_t> destination;
};
// First source and first destination whose names look like the unit.
UnitPorts find_unit(MidiClient& client);
// The first of a listing (sources or destinations) whose name looks like the
// unit: one side of find_unit, for a client that lists only what it opens.
std::optional<size_t> first_unit_port(const std::vector<std::optional<std::string>>& names);
// First source whose thru display name equals that of `name` exactly (case
// and spaces count). Two ports of the same display name: the first.
std::optional<size_t> find_thru_source(MidiClient& client, const std::string& name);

}  // namespace midi
