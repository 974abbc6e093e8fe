// In-process MIDI: sources, destinations and connections live in one table
// under one mutex; emitted chunks are delivered by one delivery thread, so the
// callbacks of a connection run in emission order and never on the emitter's
// thread. No callback is ever called with the table's mutex held.
#include "midi/virtual_ports.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "util/thread_name.hpp"

namespace midi {
namespace {

// The state of one open input, shared by its handle and the queued deliveries.
struct InputState {
    uint64_t source_id = 0;
    uint64_t run = 0;  // the system's run it was opened in
    InputFilter filter;
    std::string port_name;

    // Filter state, touched under the table's mutex by emit().
    bool in_sysex = false;
    // Set by a dropped F1 so that its data byte is dropped too, even when that byte comes in the
    // next chunk.
    bool skip_quarter_frame_data = false;

    // Held while the callback runs; the handle takes it to close the input.
    std::mutex callback_mutex;
    // Set once, by the handle's destructor. Deliveries still queued at that time find it and skip
    // the callback.
    bool closed = false;
    InputCallback callback;

    // Drops what the filter says, keeping track of SysEx and F1 across chunks.
    Bytes filter_chunk(std::span<const uint8_t> chunk) {
        Bytes out;
        out.reserve(chunk.size());
        for (uint8_t b : chunk) {
            // Real-time bytes (F8 to FF) may come between any two bytes, even inside a SysEx, so
            // they are handled first and leave both flags alone.
            if (b >= 0xF8) {
                if ((b == 0xF8 && filter.timing) || (b == 0xFE && filter.active_sensing)) continue;
                out.push_back(b);
                continue;
            }
            if (skip_quarter_frame_data) {
                skip_quarter_frame_data = false;
                // Only a data byte is swallowed; a status byte means the F1 came without its data,
                // and it is handled below as usual. With timing filtered, F1 35 90 leaves 90.
                if (b < 0x80) continue;
            }
            if (b == 0xF0) {
                in_sysex = true;
                if (!filter.sysex) out.push_back(b);
                continue;
            }
            if (in_sysex) {
                // The F7 shares the fate of its SysEx. One that comes outside a SysEx falls
                // through to the end and is passed on.
                if (b == 0xF7) {
                    in_sysex = false;
                    if (!filter.sysex) out.push_back(b);
                    continue;
                }
                if (b < 0x80) {
                    if (!filter.sysex) out.push_back(b);
                    continue;
                }
                // The byte itself is kept and handled below. With SysEx filtered, F0 41 90 3C
                // leaves 90 3C.
                in_sysex = false;  // a status byte ends an unfinished SysEx
            }
            if (b == 0xF1 && filter.timing) {
                skip_quarter_frame_data = true;
                continue;
            }
            out.push_back(b);
        }
        return out;
    }
};

// One filtered chunk for one connection. The shared input keeps its state and callback_mutex alive
// until the delivery thread is done with them, even when the handle is gone by then.
struct Delivery {
    std::shared_ptr<InputState> input;
    Bytes bytes;
};

// The delivery thread's state. Shared with the thread, so the thread may
// outlive the system when the last reference is dropped inside a callback.
struct DeliveryQueue {
    std::mutex mutex;
    // Signals both ways: new work or the stop to the delivery thread, and progress to flush().
    // Both may wait at once, hence notify_all.
    std::condition_variable changed;
    std::deque<Delivery> queue;
    // Running totals that never go back. flush() compares them to wait for just the chunks queued
    // before it was called.
    uint64_t enqueued = 0;
    uint64_t delivered = 0;
    bool stop = false;
    // Lets flush() and the input's destructor tell that they run inside a callback, where waiting
    // for the delivery thread would never end.
    std::thread::id thread_id;
};

// Takes one delivery at a time from the front and runs its callback with the queue unlocked, so a
// callback can emit again. After a stop it goes on until the queue is empty.
void run_delivery(std::shared_ptr<DeliveryQueue> q) {
    util::name_this_thread("midi-virtual");
    std::unique_lock lock(q->mutex);
    for (;;) {
        q->changed.wait(lock, [&] { return q->stop || !q->queue.empty(); });
        if (q->queue.empty()) return;  // stopped and drained
        Delivery d = std::move(q->queue.front());
        q->queue.pop_front();
        lock.unlock();
        {
            std::lock_guard callback_lock(d.input->callback_mutex);
            if (!d.input->closed && d.input->callback) d.input->callback(d.bytes);
        }
        // Lets go of the input and the bytes while the queue is unlocked and before the chunk is
        // counted, so that the thread holds neither once flush() returns.
        d = {};
        lock.lock();
        // Counted after the callback has returned, and also when a closed input made the chunk go
        // nowhere; without that, flush() would wait for it forever.
        ++q->delivered;
        q->changed.notify_all();
    }
}

// Shared between the table and a send in progress, so it outlives the removal of its table entry
// while a message is being handed over.
struct DestinationState {
    std::string name;
    std::mutex call_mutex;  // serialises on_message and lets removal wait for it
    std::function<void(std::span<const uint8_t>)> on_message;
};

}  // namespace

struct VirtualMidi::Impl {
    // Guards the members below, except the inside of `delivery`, which has its own mutex. Where
    // both are needed, as in emit(), this one is taken first; the opposite order could deadlock.
    mutable std::mutex mutex;
    // One counter for sources, destinations and outputs. Ids are not reused, so a port added again
    // under an old name does not bring back the connections of the removed one.
    uint64_t next_id = 1;
    struct SourceEntry {
        uint64_t id;
        std::string name;
    };
    struct DestinationEntry {
        uint64_t id;
        std::shared_ptr<DestinationState> state;
    };
    std::vector<SourceEntry> sources;
    std::vector<DestinationEntry> destinations;
    // Weak, so the table does not keep an input alive; whoever reads the list must lock each entry
    // and skip the expired ones.
    std::vector<std::weak_ptr<InputState>> inputs;
    struct OutputEntry {
        uint64_t id;
        std::string port_name;
    };
    std::vector<OutputEntry> outputs;
    std::vector<std::string> client_names;
    VirtualFaults faults;
    bool running = true;
    uint64_t run = 0;  // counts the stops: a connection of an earlier run is lost

    // Under the mutex: how a connection of `opened_in` to the port `peer_id` of
    // `ports` stands now.
    template <class Ports>
    Loss loss(uint64_t opened_in, const Ports& ports, uint64_t peer_id) const {
        // The run is compared first, so a stop counts as Loss::system even when the port is gone
        // as well. An input opened in run 0 stays lost after a stop has made it run 1, also once
        // the system runs again.
        if (opened_in != run) return Loss::system;
        return std::any_of(ports.begin(), ports.end(), [&](const auto& p) { return p.id == peer_id; }) ? Loss::none
                                                                                                    : Loss::peer;
    }

    std::shared_ptr<DeliveryQueue> delivery = std::make_shared<DeliveryQueue>();

    void prune_inputs() {
        std::erase_if(inputs, [](const auto& w) { return w.expired(); });
    }
};

namespace {

class VirtualInput : public InputConnection {
public:
    VirtualInput(std::shared_ptr<VirtualMidi> system, VirtualMidi::Impl& impl, std::shared_ptr<InputState> state)
        : system_(std::move(system)), impl_(impl), state_(std::move(state)) {}

    ~VirtualInput() override {
        // Declared before the locks, so the callback and what it captured are destroyed after both
        // are released; a captured object may need the same mutexes in its own destructor.
        InputCallback dropped;
        {
            // Waits for a callback in progress, unless this runs inside one.
            std::unique_lock lock(state_->callback_mutex, std::defer_lock);
            // The queue's mutex is held for the comparison only and released before callback_mutex
            // is taken.
            const bool on_delivery_thread = [&] {
                std::lock_guard q(impl_.delivery->mutex);
                return impl_.delivery->thread_id == std::this_thread::get_id();
            }();
            // Inside a callback the delivery thread may already hold this very mutex, and locking
            // it again would hang. It runs callbacks one after another, so no other callback can
            // be in progress then.
            if (!on_delivery_thread) lock.lock();
            state_->closed = true;
            dropped.swap(state_->callback);
        }
        std::lock_guard lock(impl_.mutex);
        // A queued delivery can keep the state alive after its handle, so the entry is taken out
        // here instead of being left to expire; otherwise open_port_names() and connections()
        // would still count a closed input.
        impl_.inputs.erase(std::remove_if(impl_.inputs.begin(), impl_.inputs.end(),
                                          [&](const auto& w) {
                                              auto s = w.lock();
                                              return !s || s == state_;
                                          }),
                           impl_.inputs.end());
    }

    Loss lost() override {
        std::lock_guard lock(impl_.mutex);
        return impl_.loss(state_->run, impl_.sources, state_->source_id);
    }

private:
    std::shared_ptr<VirtualMidi> system_;  // keeps impl_ alive
    VirtualMidi::Impl& impl_;
    std::shared_ptr<InputState> state_;
};

class VirtualOutput : public OutputConnection {
public:
    // Reads impl.run, so it must be called with the table's mutex held, as open_output() does.
    VirtualOutput(std::shared_ptr<VirtualMidi> system, VirtualMidi::Impl& impl, uint64_t id,
                  uint64_t destination_id)
        : system_(std::move(system)), impl_(impl), id_(id), destination_id_(destination_id), run_(impl.run) {}

    ~VirtualOutput() override {
        std::lock_guard lock(impl_.mutex);
        std::erase_if(impl_.outputs, [&](const auto& o) { return o.id == id_; });
    }

    // Looks the destination up under the table's mutex, then calls on_message with only call_mutex
    // held, so the receiver can emit an answer from inside it. True means that on_message has
    // returned.
    bool send(std::span<const uint8_t> message) override {
        std::shared_ptr<DestinationState> destination;
        {
            std::lock_guard lock(impl_.mutex);
            // Each stop raises the run, so this comparison also refuses sends while the system is
            // stopped.
            if (impl_.faults.fail_send || run_ != impl_.run) return false;
            for (const auto& d : impl_.destinations)
                if (d.id == destination_id_) destination = d.state;
        }
        if (!destination) return false;
        // Not recursive: on_message must neither send to its own destination nor destroy that
        // destination's handle, or the thread would wait for itself.
        std::lock_guard call(destination->call_mutex);
        if (!destination->on_message) return false;  // removed meanwhile
        destination->on_message(message);
        return true;
    }

    Loss lost() override {
        std::lock_guard lock(impl_.mutex);
        return impl_.loss(run_, impl_.destinations, destination_id_);
    }

private:
    std::shared_ptr<VirtualMidi> system_;
    VirtualMidi::Impl& impl_;
    uint64_t id_;
    uint64_t destination_id_;
    uint64_t run_;  // the system's run it was opened in
};

class VirtualClient : public MidiClient {
public:
    VirtualClient(std::shared_ptr<VirtualMidi> system, VirtualMidi::Impl& impl)
        : system_(std::move(system)), impl_(impl) {}

    std::vector<std::optional<std::string>> source_names() override {
        std::lock_guard lock(impl_.mutex);
        std::vector<std::optional<std::string>> names;
        for (const auto& s : impl_.sources) names.emplace_back(s.name);
        return names;
    }

    std::vector<std::optional<std::string>> destination_names() override {
        std::lock_guard lock(impl_.mutex);
        std::vector<std::optional<std::string>> names;
        for (const auto& d : impl_.destinations) names.emplace_back(d.state->name);
        return names;
    }

    // The index is a position in the table at the time of this call; removing a port moves those
    // after it down by one. From here on the connection goes by the source's id.
    Opened<InputConnection> open_input(size_t source_index, const std::string& port_name, InputFilter filter,
                                       InputCallback callback) override {
        std::lock_guard lock(impl_.mutex);
        if (impl_.faults.fail_input_create) return {nullptr, "error creating MIDI input port"};
        if (impl_.faults.fail_input_connect || source_index >= impl_.sources.size())
            return {nullptr, "error connecting MIDI input port"};
        auto state = std::make_shared<InputState>();
        state->source_id = impl_.sources[source_index].id;
        state->run = impl_.run;
        state->filter = filter;
        state->port_name = port_name;
        state->callback = std::move(callback);
        impl_.prune_inputs();
        impl_.inputs.push_back(state);
        return {std::make_unique<VirtualInput>(system_, impl_, std::move(state)), {}};
    }

    Opened<OutputConnection> open_output(size_t destination_index, const std::string& port_name) override {
        std::lock_guard lock(impl_.mutex);
        if (impl_.faults.fail_output_create || destination_index >= impl_.destinations.size())
            return {nullptr, "error creating MIDI output port"};
        // The output's own id, so that its destructor removes the right entry when several outputs
        // share a port name.
        const uint64_t id = impl_.next_id++;
        impl_.outputs.push_back({id, port_name});
        return {std::make_unique<VirtualOutput>(system_, impl_, id, impl_.destinations[destination_index].id), {}};
    }

private:
    std::shared_ptr<VirtualMidi> system_;
    VirtualMidi::Impl& impl_;
};

}  // namespace

// ---- VirtualMidi ----

VirtualMidi::VirtualMidi() : impl_(std::make_unique<Impl>()) {
    // The thread gets a reference to the queue and none to the system, so a waiting thread does
    // not keep the system alive.
    auto q = impl_->delivery;
    std::thread thread(run_delivery, q);
    {
        std::lock_guard lock(q->mutex);
        // Written before the constructor returns, so before there can be an input or a flush()
        // that reads it.
        q->thread_id = thread.get_id();
    }
    // Not joined, because the last reference to the system may go inside a callback, and the
    // thread cannot join itself.
    thread.detach();
}

std::shared_ptr<VirtualMidi> VirtualMidi::create() {
    // The system must be owned by a shared_ptr, since clients and ports are made with
    // shared_from_this(). make_shared could not reach the private constructor.
    return std::shared_ptr<VirtualMidi>(new VirtualMidi());
}

VirtualMidi::~VirtualMidi() {
    // The delivery thread drains what is queued and ends; it owns its queue.
    auto q = impl_->delivery;
    {
        std::lock_guard lock(q->mutex);
        // Set under the mutex, so the thread cannot miss it between testing its condition and
        // going to sleep.
        q->stop = true;
    }
    q->changed.notify_all();
}

std::unique_ptr<MidiClient> VirtualMidi::create_client(const std::string& name) {
    std::lock_guard lock(impl_->mutex);
    // Tested before the countdown, so calls refused here do not use it up. With fail_clients at 2
    // the next two calls give nothing and the third gives a client.
    if (impl_->faults.fail_client || !impl_->running) return nullptr;
    if (impl_->faults.fail_clients > 0) {
        --impl_->faults.fail_clients;
        return nullptr;
    }
    impl_->client_names.push_back(name);
    return std::make_unique<VirtualClient>(shared_from_this(), *impl_);
}

std::unique_ptr<VirtualSource> VirtualMidi::add_source(const std::string& name) {
    std::lock_guard lock(impl_->mutex);
    const uint64_t id = impl_->next_id++;
    impl_->sources.push_back({id, name});
    return std::unique_ptr<VirtualSource>(new VirtualSource(shared_from_this(), id, name));
}

std::unique_ptr<VirtualDestination> VirtualMidi::add_destination(
    const std::string& name, std::function<void(std::span<const uint8_t>)> on_message) {
    auto state = std::make_shared<DestinationState>();
    state->name = name;
    state->on_message = std::move(on_message);
    std::lock_guard lock(impl_->mutex);
    const uint64_t id = impl_->next_id++;
    impl_->destinations.push_back({id, std::move(state)});
    return std::unique_ptr<VirtualDestination>(new VirtualDestination(shared_from_this(), id, name));
}

void VirtualMidi::set_faults(const VirtualFaults& faults) {
    std::lock_guard lock(impl_->mutex);
    // Replaces the whole set, including what is left of the fail_clients countdown.
    impl_->faults = faults;
}

void VirtualMidi::set_running(bool running) {
    std::lock_guard lock(impl_->mutex);
    // Only the change from running to stopped counts: a second stop in a row changes nothing, and
    // starting again leaves the run as it is.
    if (impl_->running && !running) ++impl_->run;
    impl_->running = running;
}

std::vector<std::string> VirtualMidi::client_names() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->client_names;
}

// Inputs come first, then outputs, each in the order opened. A connection that is lost stays
// listed until its handle is destroyed.
std::vector<std::string> VirtualMidi::open_port_names() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::string> names;
    for (const auto& w : impl_->inputs)
        if (auto s = w.lock()) names.push_back(s->port_name);
    for (const auto& o : impl_->outputs) names.push_back(o.port_name);
    return names;
}

// Waits for the total as it stands at the call: with 5 enqueued and 3 delivered it waits for two
// more, whatever other threads emit meanwhile.
void VirtualMidi::flush() {
    auto& q = *impl_->delivery;
    std::unique_lock lock(q.mutex);
    // The chunk whose callback is running is counted only after that callback returns, so waiting
    // here would never end.
    if (q.thread_id == std::this_thread::get_id()) return;
    const uint64_t target = q.enqueued;
    q.changed.wait(lock, [&] { return q.delivered >= target; });
}

// ---- VirtualSource ----

VirtualSource::VirtualSource(std::shared_ptr<VirtualMidi> system, uint64_t id, std::string name)
    : system_(std::move(system)), id_(id), name_(std::move(name)) {}

VirtualSource::~VirtualSource() {
    std::lock_guard lock(system_->impl_->mutex);
    // Only the table entry goes. Chunks already queued still reach their callbacks, while lost()
    // on inputs of the current run now gives Loss::peer.
    std::erase_if(system_->impl_->sources, [&](const auto& s) { return s.id == id_; });
}

// Filters the chunk for each input on this source and queues what is left, one delivery per input;
// the callbacks run later on the delivery thread. Inputs opened before a stop are passed over.
void VirtualSource::emit(std::span<const uint8_t> bytes) {
    auto& impl = *system_->impl_;
    std::vector<Delivery> deliveries;
    {
        std::lock_guard lock(impl.mutex);
        if (std::none_of(impl.sources.begin(), impl.sources.end(), [&](const auto& s) { return s.id == id_; }))
            return;
        for (const auto& w : impl.inputs) {
            auto input = w.lock();
            if (!input || input->source_id != id_ || input->run != impl.run) continue;
            // The filter must see each chunk in emission order, since its state carries over to
            // the next one. A chunk filtered down to nothing is not queued, so its callback is not
            // called.
            Bytes filtered = input->filter_chunk(bytes);
            if (!filtered.empty()) deliveries.push_back({std::move(input), std::move(filtered)});
        }
        // Queued while the table is locked, so chunks from concurrent emitters
        // keep one order for every connection.
        if (!deliveries.empty()) {
            auto& q = *impl.delivery;
            std::lock_guard qlock(q.mutex);
            for (auto& d : deliveries) q.queue.push_back(std::move(d));
            // The loop moved the elements out, but the vector keeps its size. The total rises
            // under the same lock as the pushes, so flush() sees both or neither.
            q.enqueued += deliveries.size();
        }
    }
    // Notified after both mutexes are released, so the woken thread does not run straight into a
    // locked queue.
    if (!deliveries.empty()) impl.delivery->changed.notify_all();
}

const std::string& VirtualSource::name() const { return name_; }

size_t VirtualSource::connections() const {
    std::lock_guard lock(system_->impl_->mutex);
    return size_t(std::count_if(system_->impl_->inputs.begin(), system_->impl_->inputs.end(), [&](const auto& w) {
        auto s = w.lock();
        return s && s->source_id == id_;
    }));
}

// ---- VirtualDestination ----

VirtualDestination::VirtualDestination(std::shared_ptr<VirtualMidi> system, uint64_t id, std::string name)
    : system_(std::move(system)), id_(id), name_(std::move(name)) {}

// Works in two steps that never hold both mutexes. Taking the entry out makes later sends find
// nothing; call_mutex then waits for a send in progress. Waiting with the table locked would
// deadlock with an on_message that emits.
VirtualDestination::~VirtualDestination() {
    std::shared_ptr<DestinationState> state;
    {
        std::lock_guard lock(system_->impl_->mutex);
        auto& list = system_->impl_->destinations;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->id == id_) {
                state = std::move(it->state);
                list.erase(it);
                break;
            }
    }
    if (!state) return;
    // Waits for a message being handed over now; none follows.
    std::function<void(std::span<const uint8_t>)> dropped;
    // Taken after `dropped` is declared, so the handler and its captures are destroyed once the
    // mutex is free again.
    std::lock_guard call(state->call_mutex);
    // Leaves on_message empty, which tells a send that had already looked up this destination to
    // return false.
    dropped.swap(state->on_message);
}

const std::string& VirtualDestination::name() const { return name_; }

}  // namespace midi
