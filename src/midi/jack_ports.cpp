#include "midi/jack_ports.hpp"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "midi/cycle_output.hpp"
#include "midi/packet_ring.hpp"
#include "params/sysex.hpp"
#include "util/thread_name.hpp"

namespace midi {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* client_name = "Synthdesk";
constexpr size_t port_slots = 8;
constexpr size_t output_ring_bytes = 64 * 1024;
// How long a send waits for room when its ring is full (the server drains it
// every period), and how long closing a port waits for a running cycle.
constexpr auto room_wait = 250ms;
constexpr auto cycle_wait = 1s;
// Closing an output first lets what it was handed leave: it waits while the
// server keeps taking from its ring, and gives up once this many periods (and
// the slack, for a loaded machine) pass without a cycle taking anything.
constexpr uint64_t drain_periods = 4;
constexpr auto drain_slack = 50ms;

void silent(const char*) {}

// The JACK library prints its errors (no server, name taken) on standard
// error unless told otherwise; ours come back as result texts.
void quiet_jack() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(silent);
        jack_set_info_function(silent);
    });
}

// JACK delivers whole messages, one per event, and a long SysEx in pieces
// that start with a data byte.
bool passes(const jack_midi_event_t& event, InputFilter filter) {
    if (event.size == 0) return false;
    const uint8_t status = event.buffer[0];
    if (filter.timing && (status == 0xF8 || status == 0xF1)) return false;
    if (filter.active_sensing && status == 0xFE) return false;
    if (filter.sysex && (status == 0xF0 || status == 0xF7 || status < 0x80)) return false;
    return true;
}

struct Slot {
    // Read by the process callback; everything else is set while it is false.
    std::atomic<bool> live{false};
    bool used = false;  // taken by a connection (under the hub's mutex)
    jack_port_t* port = nullptr;
    bool input = false;
    InputFilter filter;
    InputCallback callback;
    std::unique_ptr<PacketRing> outgoing;  // output: messages waiting for a period
    // Output: the last cycle that took messages from `outgoing` (0: none yet).
    std::atomic<uint64_t> taken_in{0};
    ForwardedEvents forwarded;             // output: what inputs forwarded this cycle
    std::string peer;  // the port at the other end ("client:port")
    // Output: a read's next request, out in the cycle its reply before comes
    // in. The owner arms it (idle or gone → armed) or takes it back (armed →
    // idle); the process callback sees the reply (armed → due) and sends it
    // at the end of that cycle (due → gone).
    enum : uint8_t { idle, armed, due, gone };
    std::atomic<uint8_t> chained{idle};
    uint32_t chained_start = 0;
    uint32_t chained_end = 0;
    std::array<uint8_t, 32> chained_bytes{};
    size_t chained_size = 0;
};

// The program's JACK client and its ports.
class Hub {
public:
    // Nothing when no server runs.
    static std::shared_ptr<Hub> open() {
        quiet_jack();
        jack_status_t status{};
        jack_client_t* client = jack_client_open(client_name, JackNoStartServer, &status);
        if (!client) return nullptr;
        auto hub = std::shared_ptr<Hub>(new Hub(client));
        // The process callback keeps the period up to date; this is for a
        // drain before its first cycle.
        hub->sample_rate_ = jack_get_sample_rate(client);
        hub->period_frames_.store(jack_get_buffer_size(client));
        if (jack_set_thread_init_callback(client, &Hub::name_thread, nullptr) != 0 ||
            jack_set_process_callback(client, &Hub::process, hub.get()) != 0 ||
            jack_set_port_registration_callback(client, &Hub::port_registered, hub.get()) != 0)
            return nullptr;
        jack_on_shutdown(client, &Hub::shutdown, hub.get());
        return hub;
    }

    ~Hub() {
        for (size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].used) remove(i);
        jack_client_close(client_);
    }

    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    bool gone() const { return gone_.load(); }

    // Full names ("client:port") of the MIDI ports with `flags`; nothing for
    // our own ports and those of another Synthdesk.
    std::vector<std::optional<std::string>> port_names(unsigned long flags) {
        std::lock_guard lock(mutex_);
        std::vector<std::optional<std::string>> names;
        if (gone()) return names;
        const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
        if (!ports) return names;
        for (const char** p = ports; *p; ++p) {
            jack_port_t* port = jack_port_by_name(client_, *p);
            const std::string name(*p);
            if (!port || jack_port_is_mine(client_, port) || is_own_port(name))
                names.emplace_back();
            else
                names.emplace_back(name);
        }
        jack_free(ports);
        return names;
    }

    // A new port of ours connected to `peer`. Nothing when it could not be
    // registered; -1 when it could not be connected (and is gone again).
    std::optional<long> add(const std::string& name, bool input, const std::string& peer, InputFilter filter,
                            InputCallback callback) {
        std::unique_lock lock(mutex_);
        if (gone()) return std::nullopt;
        size_t index = 0;
        while (index < slots_.size() && slots_[index].used) ++index;
        if (index == slots_.size()) return std::nullopt;
        Slot& slot = slots_[index];
        slot.port = register_port(name, input);
        if (!slot.port) return std::nullopt;
        if (!input) slot.outgoing = std::make_unique<PacketRing>(output_ring_bytes);
        slot.taken_in.store(0);
        slot.chained.store(Slot::idle);
        slot.forwarded.clear();
        slot.used = true;
        slot.input = input;
        slot.filter = filter;
        slot.callback = std::move(callback);
        slot.peer = peer;
        slot.live.store(true);
        if (!active_ && jack_activate(client_) == 0) active_ = true;
        const char* ours = jack_port_name(slot.port);
        const int connected = !active_ ? -1
                              : input  ? jack_connect(client_, peer.c_str(), ours)
                                       : jack_connect(client_, ours, peer.c_str());
        if (connected != 0 && connected != EEXIST) {
            lock.unlock();
            remove(index);
            return -1;
        }
        return static_cast<long>(index);
    }

    void remove(size_t index) {
        drain(index);
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[index];
        if (!slot.used) return;
        // After this store no new cycle touches the slot; one that already
        // did is waited for (in_cycle_ and live form a store-then-load pair on
        // each side, so one of the two sees the other).
        slot.live.store(false);
        const auto limit = Clock::now() + cycle_wait;
        while (in_cycle_.load() && !gone() && Clock::now() < limit) std::this_thread::yield();
        if (!gone()) jack_port_unregister(client_, slot.port);
        slot.used = false;
        slot.port = nullptr;
        slot.callback = nullptr;
        slot.outgoing.reset();
        slot.peer.clear();
        bool any = false;
        for (const Slot& s : slots_) any = any || s.used;
        // With no port left the server stops waking us every period.
        if (!any && active_) {
            if (!gone()) jack_deactivate(client_);
            active_ = false;
        }
    }

    // Only the connection that owns the slot arms it.
    bool arm(size_t index, std::span<const uint8_t> request, uint32_t start, uint32_t end) {
        Slot& slot = slots_[index];
        const uint8_t state = slot.chained.load();
        if (request.empty() || request.size() > slot.chained_bytes.size() || state == Slot::armed ||
            state == Slot::due || gone())
            return false;
        std::copy(request.begin(), request.end(), slot.chained_bytes.begin());
        slot.chained_size = request.size();
        slot.chained_start = start;
        slot.chained_end = end;
        slot.chained.store(Slot::armed);
        return true;
    }

    bool disarm(size_t index) {
        Slot& slot = slots_[index];
        uint8_t state = Slot::armed;
        if (slot.chained.compare_exchange_strong(state, Slot::idle) || state == Slot::idle) return false;
        // Seen this cycle: out at its end (a few periods at the most).
        const auto limit = Clock::now() + patience();
        while (slot.chained.load() == Slot::due && !gone() && Clock::now() < limit) std::this_thread::yield();
        slot.chained.store(Slot::idle);
        return true;
    }

    // Only the connection that owns the slot sends through it.
    bool send(size_t index, std::span<const uint8_t> message) {
        PacketRing& ring = *slots_[index].outgoing;
        if (message.empty() || message.size() >= output_ring_bytes) return false;
        const auto limit = Clock::now() + room_wait;
        while (!ring.has_room(message.size())) {
            if (gone() || Clock::now() >= limit) return false;
            std::this_thread::sleep_for(1ms);
        }
        return !gone() && ring.push(message);
    }

    // From an input callback, inside the process callback: the message goes
    // out of the slot's port in this cycle, at the frame of the input event
    // being handled.
    bool forward(size_t index, std::span<const uint8_t> message) {
        return slots_[index].forwarded.push(input_frame_, message);
    }

    // Whether the slot's connection still reaches its peer. The server is
    // asked only after some port went away since the connection last looked
    // (`seen` holds the removals it has seen); otherwise this is two loads.
    Loss lost(size_t index, uint64_t& seen) {
        if (gone()) return Loss::system;
        const uint64_t removals = port_removals_.load();
        if (removals == seen) return Loss::none;
        std::lock_guard lock(mutex_);
        if (gone()) return Loss::system;
        const Slot& slot = slots_[index];
        // A peer of the same name that came back is a new port, not connected to ours.
        if (!jack_port_connected_to(slot.port, slot.peer.c_str())) return Loss::peer;
        seen = removals;
        return Loss::none;
    }

private:
    explicit Hub(jack_client_t* client) : client_(client) {}

    // Before an output is closed: waits until every message handed to it has
    // left, that is its ring is empty and the cycle that took the last of them
    // is over (its peer read them in that cycle), so the last messages of a
    // program that closes its output at once (a console mode ending, the
    // window closing) still reach the unit. Bounded: a server that stops
    // taking is waited for only a few periods. Called by the slot's owner
    // only, which sends nothing meanwhile.
    void drain(size_t index) {
        Slot& slot = slots_[index];
        if (!slot.used || !slot.live.load() || !slot.outgoing) return;
        const PacketRing& ring = *slot.outgoing;
        auto left = [&] {
            const uint64_t taken = slot.taken_in.load();
            return ring.held_bytes() != 0 || slot.chained.load() == Slot::due ||
                   (taken != 0 && cycles_ended_.load() <= taken);
        };
        uint64_t cycles_seen = cycles_ended_.load();
        size_t held = ring.held_bytes();
        auto moved = Clock::now();
        while (left() && !gone()) {
            // Anything taken, or a cycle gone by, is progress.
            const uint64_t cycles = cycles_ended_.load();
            const size_t now_held = ring.held_bytes();
            if (now_held < held || (now_held == 0 && cycles != cycles_seen)) moved = Clock::now();
            cycles_seen = cycles;
            held = now_held;
            if (Clock::now() - moved > patience()) break;
            std::this_thread::sleep_for(1ms);
        }
    }

    // How long a drain waits for a cycle to take something.
    Clock::duration patience() const {
        const uint32_t frames = period_frames_.load();
        const auto period = sample_rate_ == 0 || frames == 0
                                ? Clock::duration::zero()
                                : std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(double(frames) / double(sample_rate_)));
        return drain_periods * period + drain_slack;
    }

    // Our port of that name, or with "-2", "-3", ... when a connection of
    // this program already holds the name.
    jack_port_t* register_port(const std::string& name, bool input) {
        const unsigned long flags = input ? JackPortIsInput : JackPortIsOutput;
        for (size_t n = 1; n <= port_slots; ++n) {
            const std::string candidate = n == 1 ? name : name + "-" + std::to_string(n);
            if (auto* port = jack_port_register(client_, candidate.c_str(), JACK_DEFAULT_MIDI_TYPE, flags, 0))
                return port;
        }
        return nullptr;
    }

    // The server's real-time thread: moves bytes between the port buffers,
    // the input callbacks and the output rings; never allocates, locks or
    // waits. Inputs first, so what their callbacks forward leaves this cycle.
    static int process(jack_nframes_t frames, void* user) {
        auto* hub = static_cast<Hub*>(user);
        hub->in_cycle_.store(true);
        const uint64_t cycle = hub->cycles_ended_.load() + 1;
        hub->period_frames_.store(frames);
        for (const bool inputs : {true, false}) {
            for (Slot& slot : hub->slots_) {
                // `live` first: what the slot holds is set before it turns live.
                if (!slot.live.load() || slot.input != inputs) continue;
                void* buffer = jack_port_get_buffer(slot.port, frames);
                if (inputs)
                    hub->take_input(slot, buffer);
                else
                    fill_output(slot, buffer, frames, cycle);
            }
        }
        hub->cycles_ended_.store(cycle);
        hub->in_cycle_.store(false);
        return 0;
    }

    void take_input(Slot& slot, void* buffer) {
        const uint32_t count = jack_midi_get_event_count(buffer);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0 || !passes(event, slot.filter)) continue;
            input_frame_ = event.time;
            const std::span<const uint8_t> message(event.buffer, event.size);
            slot.callback(message);
            watch_replies(message);
        }
    }

    // A reply that brings the last part of an area a chained request waits for.
    void watch_replies(std::span<const uint8_t> message) {
        std::optional<params::DataSetSpan> reply;
        for (Slot& out : slots_) {
            if (!out.live.load() || out.input || out.chained.load() != Slot::armed) continue;
            if (!reply && !(reply = params::data_set_span(message))) return;
            const uint64_t last = uint64_t(out.chained_end) - 1;
            if (reply->address >= out.chained_start && reply->address <= last && last < reply->address + reply->size) {
                uint8_t armed = Slot::armed;
                out.chained.compare_exchange_strong(armed, Slot::due);
            }
        }
    }

    // A JACK port buffer as fill_cycle writes into it.
    struct PortBuffer {
        void* buffer;
        uint8_t* reserve(uint32_t frame, size_t size) { return jack_midi_event_reserve(buffer, frame, size); }
        size_t max_event_size() const { return jack_midi_max_event_size(buffer); }
        size_t count() const { return jack_midi_get_event_count(buffer); }
    };

    static void fill_output(Slot& slot, void* buffer, jack_nframes_t frames, uint64_t cycle) {
        jack_midi_clear_buffer(buffer);
        PortBuffer port{buffer};
        if (fill_cycle(port, slot.forwarded, *slot.outgoing) != 0) slot.taken_in.store(cycle);
        // After everything else of the cycle, at its last frame.
        if (slot.chained.load() == Slot::due && frames != 0) {
            if (uint8_t* at = jack_midi_event_reserve(buffer, frames - 1, slot.chained_size)) {
                std::copy_n(slot.chained_bytes.begin(), slot.chained_size, at);
                slot.chained.store(Slot::gone);
                slot.taken_in.store(cycle);
            }
        }
    }

    // The server's real-time thread of this client, before its first cycle
    // (it would carry the name of the thread that opened the client).
    static void name_thread(void*) { util::name_this_thread("jdxi-jack"); }

    // The server's notification thread: both only take note.
    static void shutdown(void* user) { static_cast<Hub*>(user)->gone_.store(true); }
    static void port_registered(jack_port_id_t, int registered, void* user) {
        if (!registered) static_cast<Hub*>(user)->port_removals_.fetch_add(1);
    }

    std::mutex mutex_;  // every call into JACK but those of the process callback
    jack_client_t* client_;
    std::array<Slot, port_slots> slots_;
    std::atomic<bool> in_cycle_{false};
    // Cycles run to their end so far (only the process callback counts them),
    // and the frames of the last one.
    std::atomic<uint64_t> cycles_ended_{0};
    std::atomic<uint32_t> period_frames_{0};
    jack_nframes_t sample_rate_ = 0;
    std::atomic<bool> gone_{false};  // the server shut us down
    std::atomic<uint64_t> port_removals_{0};  // ports unregistered on the server so far
    uint32_t input_frame_ = 0;  // real-time thread: frame of the input event being handled
    bool active_ = false;
};

// A slot held by one connection, and given back with it.
class HeldSlot {
public:
    HeldSlot(std::shared_ptr<Hub> hub, size_t slot) : hub_(std::move(hub)), slot_(slot) {}
    ~HeldSlot() { hub_->remove(slot_); }
    HeldSlot(const HeldSlot&) = delete;
    HeldSlot& operator=(const HeldSlot&) = delete;

    Hub& hub() { return *hub_; }
    size_t index() const { return slot_; }
    Loss lost() { return hub_->lost(slot_, removals_seen_); }

private:
    std::shared_ptr<Hub> hub_;
    size_t slot_;
    uint64_t removals_seen_ = 0;  // port removals already checked for
};

class JackInput : public InputConnection {
public:
    JackInput(std::shared_ptr<Hub> hub, size_t slot) : slot_(std::move(hub), slot) {}
    Loss lost() override { return slot_.lost(); }

private:
    HeldSlot slot_;
};

class JackOutput : public OutputConnection {
public:
    JackOutput(std::shared_ptr<Hub> hub, size_t slot) : slot_(std::move(hub), slot) {}
    bool send(std::span<const uint8_t> message) override { return slot_.hub().send(slot_.index(), message); }
    bool forward(std::span<const uint8_t> message) override { return slot_.hub().forward(slot_.index(), message); }
    Loss lost() override { return slot_.lost(); }
    bool arm_after_reply(std::span<const uint8_t> request, uint32_t start, uint32_t end) override {
        return slot_.hub().arm(slot_.index(), request, start, end);
    }
    bool disarm() override { return slot_.hub().disarm(slot_.index()); }

private:
    HeldSlot slot_;
};

// An index given to open_input or open_output means the port at that place
// in this client's last listing (listed now when it has none).
class JackClient : public MidiClient {
public:
    explicit JackClient(std::shared_ptr<Hub> hub) : hub_(std::move(hub)) {}

    std::vector<std::optional<std::string>> source_names() override {
        sources_ = hub_->port_names(JackPortIsOutput);
        listed_sources_ = true;
        return sources_;
    }

    std::vector<std::optional<std::string>> destination_names() override {
        destinations_ = hub_->port_names(JackPortIsInput);
        listed_destinations_ = true;
        return destinations_;
    }

    Opened<InputConnection> open_input(size_t source_index, const std::string& port_name, InputFilter filter,
                                       InputCallback callback) override {
        if (!listed_sources_) source_names();
        if (source_index >= sources_.size() || !sources_[source_index])
            return {nullptr, "error connecting MIDI input port"};
        const auto slot = hub_->add(port_name, true, *sources_[source_index], filter, std::move(callback));
        if (!slot) return {nullptr, "error creating MIDI input port"};
        if (*slot < 0) return {nullptr, "error connecting MIDI input port"};
        return {std::make_unique<JackInput>(hub_, static_cast<size_t>(*slot)), {}};
    }

    Opened<OutputConnection> open_output(size_t destination_index, const std::string& port_name) override {
        if (!listed_destinations_) destination_names();
        if (destination_index >= destinations_.size() || !destinations_[destination_index])
            return {nullptr, "error creating MIDI output port"};
        const auto slot = hub_->add(port_name, false, *destinations_[destination_index], {}, nullptr);
        if (!slot || *slot < 0) return {nullptr, "error creating MIDI output port"};
        return {std::make_unique<JackOutput>(hub_, static_cast<size_t>(*slot)), {}};
    }

private:
    std::shared_ptr<Hub> hub_;
    std::vector<std::optional<std::string>> sources_;
    std::vector<std::optional<std::string>> destinations_;
    bool listed_sources_ = false;
    bool listed_destinations_ = false;
};

// Every client of the program shares one hub while any of them lives.
class JackMidiSystem : public MidiSystem {
public:
    std::unique_ptr<MidiClient> create_client(const std::string&) override {
        static std::mutex mutex;
        static std::weak_ptr<Hub> shared;
        std::lock_guard lock(mutex);
        auto hub = shared.lock();
        if (!hub || hub->gone()) {
            hub = Hub::open();
            if (!hub) return nullptr;
            shared = hub;
        }
        return std::make_unique<JackClient>(std::move(hub));
    }
};

}  // namespace

std::shared_ptr<MidiSystem> jack_midi() { return std::make_shared<JackMidiSystem>(); }

}  // namespace midi
