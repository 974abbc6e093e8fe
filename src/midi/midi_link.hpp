#pragma once
// The MIDI worker: one thread ("jdxi-midi") that connects to the unit, performs
// every transfer and keeps listening between them. Its owner talks to it only
// through queues: MidiCommand in, MidiEvent out.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "midi/ports.hpp"
#include "midi/thru.hpp"
#include "midi/worker_inbox.hpp"
#include "params/param_map.hpp"
#include "util/channel.hpp"

namespace midi {

struct ReadRequest {
    std::string label;
    params::Address address;
    uint32_t size = 0;
    bool operator==(const ReadRequest&) const = default;
};

// Find and open the unit's ports.
struct Connect {};
// Ask for each area in turn and collect the replies. `id` names the read in
// its replies and its ReadDone (0 when the owner does not need it).
// `check`: a check of the owner's own writes. A check still waiting for its
// turn (not begun) when a later check arrives is replaced by the later one,
// which asks for the areas of both (in address order); the replaced one gets
// no ReadDone of its own. So a burst of switches (browsing sounds row by row)
// leaves at most one check waiting.
struct Read {
    std::vector<ReadRequest> requests;
    uint64_t id = 0;
    bool check = false;
};
// Send prepared messages, sleeping `pause_ms` after each. `write` is the
// owner's number for a send that writes the unit's memory (ascending; 0 = not
// counted). A send with no pause that waits behind a running Read goes out
// between that read's requests instead of after it (edits, notes, program
// select): it never overtakes anything but a Read.
struct Send {
    std::vector<Bytes> messages;
    uint64_t pause_ms = 0;
    uint64_t write = 0;
};
// Choose the thru input by display name; nothing turns thru off.
struct SetThru {
    std::optional<std::string> port_name;
};
using MidiCommand = std::variant<Connect, Read, Send, SetThru>;

struct Connected {
    std::string name;  // display name of the unit's output; empty when unreadable
    bool operator==(const Connected&) const = default;
};
struct NotFound {
    bool operator==(const NotFound&) const = default;
};
struct Progress {
    std::string text;
    bool operator==(const Progress&) const = default;
};
struct Data {
    uint32_t address = 0;  // linear
    Bytes data;
    // The Read this replies to (0: the unit sent it by itself).
    uint64_t read = 0;
    // The highest `write` the worker had sent before it asked for this data:
    // a byte written by a later send may be older in this reply than in the
    // owner's copy.
    uint64_t writes_before = 0;
    bool operator==(const Data&) const = default;
};
struct ReadDone {
    std::vector<std::string> missing;  // labels, in read order
    // Those of `missing` whose reply came but was spoiled (a wrong checksum):
    // the unit answered, the line broke it.
    std::vector<std::string> spoiled;
    // The unit answered nothing at all, and the read ended early: `missing`
    // holds every area not read, also those never asked for.
    bool silent = false;
    float seconds = 0;
    uint64_t read = 0;  // the Read's id
    bool operator==(const ReadDone&) const = default;
};
// A Send is done: every numbered one (write != 0), and any of five or more
// messages.
struct Sent {
    size_t count = 0;
    uint64_t write = 0;  // the Send's `write`
    bool operator==(const Sent&) const = default;
};
struct Error {
    std::string text;
    bool operator==(const Error&) const = default;
};
// The unit's connection was lost from outside (the sound server stopped, the
// unit's ports went away) and its ports are closed. A Read or Send in progress
// ends with it: no ReadDone or Sent follows.
struct Disconnected {
    std::string text;
    bool operator==(const Disconnected&) const = default;
};
using MidiEvent = std::variant<Connected, NotFound, Progress, Data, ReadDone, Sent, Error, Disconnected>;

// Texts of the events.
inline constexpr const char* not_connected_text = "The JD-Xi is not connected.";
inline constexpr const char* no_midi_text = "MIDI support could not be initialized";
inline constexpr const char* server_stopped_text = "The sound server stopped.";
inline constexpr const char* unit_gone_text = "The JD-Xi went away.";

// Handle of one worker. The worker connects at once; while the unit is not
// connected (not found at first, or lost later) it tries again every two
// seconds and reports only what changed: Connected when it gets through, or
// NotFound / Error when the cause differs from the one last reported. A
// message the unit's output refuses ends its Send with Error (not connected):
// the worker closes the unit's ports and rejoins likewise. A Connect command
// is always answered. Dropping the handle closes the command
// queue: the worker finishes the command in progress, closes the unit's input,
// the thru input and the output, and ends.
//
// The thread is detached, so dropping the handle never waits for a long Read or
// Send. Everything the worker touches it owns or shares by reference count; the
// wake-up callback is the one exception: it may still be called shortly after
// the handle is gone, so it must not refer to the handle's owner.
class MidiLink {
public:
    using WakeUp = std::function<void()>;

    explicit MidiLink(std::shared_ptr<MidiSystem> system, WakeUp wake_up = {});
    MidiLink(MidiLink&&) noexcept = default;
    MidiLink& operator=(MidiLink&& other) noexcept;
    ~MidiLink();

    // Never blocks. False when the worker is gone (most callers ignore that).
    bool post(MidiCommand command);

    // Closes the command queue like dropping the handle, then waits at most
    // `limit` for the worker to finish its command, close its ports and end.
    // True when it ended. For owners that must not leave the worker running
    // (a console mode before the process exits). Posting afterwards fails.
    bool close(std::chrono::milliseconds limit);

    // Events without waiting.
    std::vector<MidiEvent> drain();
    std::optional<MidiEvent> try_event();
    // Waits up to `timeout` for the next event (console modes and tests).
    std::optional<MidiEvent> recv_event_for(std::chrono::milliseconds timeout);

    // Thru target: 0-15, or keep_channel (the sender's channel).
    void set_thru_channel(uint8_t channel) { thru_->channel.store(channel); }
    uint8_t thru_channel() const { return thru_->channel.load(); }
    // Messages forwarded by thru so far.
    uint64_t thru_activity() const { return thru_->activity.load(); }
    // The thru input open now; empty when none.
    std::string thru_port_name() const { return thru_->port_name(); }

private:
    struct Finished {};

    // Closes the command queue and wakes the worker, which sleeps between
    // commands until something arrives.
    void hang_up();

    std::shared_ptr<WorkerInbox> inbox_;  // its bell wakes the worker
    util::Sender<MidiCommand> commands_;
    util::Receiver<MidiEvent> events_;
    util::Receiver<Finished> finished_;  // its sender goes when the worker has ended
    std::shared_ptr<ThruShared> thru_;
};

}  // namespace midi
