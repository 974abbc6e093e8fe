#pragma once
// In-process MIDI ports with display names, for tests and the simulated unit.
// Sources and destinations can be added and removed at any time, and the whole
// system can stop and run again as a sound server does. Delivery to an
// input's callback happens on a delivery thread of the virtual system, never on
// the caller's thread, as with a real MIDI system.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "midi/ports.hpp"

namespace midi {

class VirtualMidi;

// A source (a device's MIDI out, as seen by the editor). Destroying the handle
// removes the source: open inputs on it stop receiving.
class VirtualSource {
public:
    ~VirtualSource();
    VirtualSource(const VirtualSource&) = delete;
    VirtualSource& operator=(const VirtualSource&) = delete;
    // Deliver bytes to every input connected to this source, as one chunk.
    // Filters apply per connection; SysEx may be split across several emit calls.
    void emit(std::span<const uint8_t> bytes);
    const std::string& name() const;
    // Number of inputs connected to this source now.
    size_t connections() const;

private:
    friend class VirtualMidi;
    VirtualSource(std::shared_ptr<VirtualMidi> system, uint64_t id, std::string name);
    std::shared_ptr<VirtualMidi> system_;
    uint64_t id_;
    std::string name_;
};

// A destination (a device's MIDI in). Every message an output sends to it is
// handed to `on_message` (on the sender's thread). Destroying the handle removes it.
class VirtualDestination {
public:
    ~VirtualDestination();
    VirtualDestination(const VirtualDestination&) = delete;
    VirtualDestination& operator=(const VirtualDestination&) = delete;
    const std::string& name() const;

private:
    friend class VirtualMidi;
    VirtualDestination(std::shared_ptr<VirtualMidi> system, uint64_t id, std::string name);
    std::shared_ptr<VirtualMidi> system_;
    uint64_t id_;
    std::string name_;
};

struct VirtualFaults {
    bool fail_client = false;       // create_client gives nothing
    unsigned fail_clients = 0;      // the next this many create_client calls give nothing
    bool fail_input_create = false; // "error creating MIDI input port"
    bool fail_input_connect = false;// "error connecting MIDI input port"
    bool fail_output_create = false;// "error creating MIDI output port"
    bool fail_send = false;         // every send is rejected
};

class VirtualMidi : public MidiSystem, public std::enable_shared_from_this<VirtualMidi> {
public:
    static std::shared_ptr<VirtualMidi> create();
    ~VirtualMidi() override;

    std::unique_ptr<MidiClient> create_client(const std::string& name) override;

    std::unique_ptr<VirtualSource> add_source(const std::string& name);
    std::unique_ptr<VirtualDestination> add_destination(const std::string& name,
                                                        std::function<void(std::span<const uint8_t>)> on_message);

    void set_faults(const VirtualFaults& faults);
    // Stopped, the system is like a sound server that shut down: every
    // connection open now is lost (Loss::system: nothing passes through it
    // any more) and create_client gives nothing until it runs again.
    void set_running(bool running);
    // Names of the clients created so far, in order (for checking client naming).
    std::vector<std::string> client_names() const;
    // Port names of the inputs and outputs open now.
    std::vector<std::string> open_port_names() const;
    // Waits until every emitted chunk has been delivered to its callbacks.
    void flush();

    struct Impl;

private:
    VirtualMidi();
    std::unique_ptr<Impl> impl_;
    friend class VirtualSource;
    friend class VirtualDestination;
};

}  // namespace midi
