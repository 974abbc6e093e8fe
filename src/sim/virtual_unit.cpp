/*
 * Hands incoming messages to the unit model and sends its answers from a second thread as they
 * fall due. A message enters through the destination port, is handled under the model lock, and
 * its replies go into a queue ordered by due time, from which run() emits them through the source
 * port. Model, ports and queue have a mutex each, and no function here takes one while holding
 * another. The thread and flush() sleep on the same condition variable, so it is signalled with
 * notify_all.
 */
#include "sim/virtual_unit.hpp"

#include <algorithm>
#include <utility>

#include "params/sysex.hpp"
#include "util/thread_name.hpp"

namespace sim {

VirtualUnit::VirtualUnit(std::shared_ptr<midi::VirtualMidi> midi, const params::ParamMap& map, std::string name)
    : midi_(std::move(midi)), name_(std::move(name)), model_(map) {
    // The thread is the last member declared, so what run() uses is built before it starts; it
    // finds an empty queue and sleeps.
    thread_ = std::thread([this] { run(); });
    reappear();
}

VirtualUnit::~VirtualUnit() {
    // The destination's callback holds `this`, so the ports must be gone before the members are.
    vanish();
    {
        std::lock_guard lock(queue_mutex_);
        // Set under the queue lock, so the thread cannot test the flag, miss the notify and then
        // sleep for good.
        stopping_ = true;
    }
    queue_changed_.notify_all();
    thread_.join();
}

void VirtualUnit::set_faults(const Faults& faults) {
    std::lock_guard lock(model_mutex_);
    model_.set_faults(faults);
}

void VirtualUnit::vanish() {
    std::unique_ptr<midi::VirtualSource> source;
    std::unique_ptr<midi::VirtualDestination> destination;
    {
        // Waits for a message being emitted to finish; one taken off the queue later finds no
        // source and is dropped.
        std::lock_guard lock(ports_mutex_);
        source = std::move(source_);
        destination = std::move(destination_);
    }
    {
        std::lock_guard lock(queue_mutex_);
        due_.clear();
    }
    // A flush() waiting for the replies just cleared can return now.
    queue_changed_.notify_all();
    // Destroyed outside the locks: the port system may wait for a delivery in
    // progress, and that delivery may be waiting for our lock.
    destination.reset();
    source.reset();
}

void VirtualUnit::reappear() {
    std::lock_guard lock(ports_mutex_);
    // Each port is added only where it is missing, so a call while the unit is present changes
    // nothing.
    if (!source_) source_ = midi_->add_source(name_);
    if (!destination_)
        destination_ = midi_->add_destination(name_, [this](std::span<const uint8_t> message) { receive(message); });
}

bool VirtualUnit::present() const {
    std::lock_guard lock(ports_mutex_);
    return source_ != nullptr;
}

void VirtualUnit::panel(uint32_t address, std::span<const uint8_t> data) {
    Bytes message = params::data_set(address, data);
    {
        std::lock_guard lock(model_mutex_);
        params::merge(model_.memory(), model_.map(), address, data);
    }
    {
        // Behind every reply already on its way: the unit sends in order.
        std::lock_guard lock(queue_mutex_);
        // With the last reply due in 200 ms, this leaves in 200 ms too and after it, since a
        // multimap puts an equal key last.
        const auto at = due_.empty() ? Clock::now() : std::max(Clock::now(), due_.rbegin()->first);
        due_.emplace(at, std::move(message));
    }
    queue_changed_.notify_all();
}

void VirtualUnit::receive(std::span<const uint8_t> message) {
    auto now = Clock::now();
    std::vector<Reply> replies;
    {
        std::lock_guard lock(model_mutex_);
        replies = model_.handle(message, now);
    }
    if (replies.empty()) return;
    {
        std::lock_guard lock(queue_mutex_);
        // Delays count from the arrival of the request, not from the end of its handling.
        for (auto& reply : replies) due_.emplace(now + reply.delay, std::move(reply.message));
    }
    queue_changed_.notify_all();
}

void VirtualUnit::run() {
    util::name_this_thread("jdxi-sim-unit");
    std::unique_lock lock(queue_mutex_);
    while (!stopping_) {
        if (due_.empty()) {
            queue_changed_.wait(lock);
            continue;
        }
        auto first = due_.begin();
        if (first->first > Clock::now()) {
            // A notify ends this wait too, and the loop then looks at the front again, as a reply
            // due sooner may have been queued.
            queue_changed_.wait_until(lock, first->first);
            continue;
        }
        Bytes message = std::move(first->second);
        due_.erase(first);
        // The message has left the queue but is not yet sent; this flag keeps flush() waiting for
        // it.
        emitting_ = true;
        lock.unlock();
        size_t chunk;
        {
            std::lock_guard model_lock(model_mutex_);
            // Read when sending, so a changed chunk size also applies to replies already queued.
            chunk = model_.faults().chunk_bytes;
        }
        {
            std::lock_guard ports_lock(ports_mutex_);
            if (source_) {
                std::span<const uint8_t> rest(message);
                // A 12-byte message with a chunk of 5 leaves as 5, 5 and 2 bytes.
                size_t step = chunk == 0 ? rest.size() : chunk;
                while (!rest.empty()) {
                    size_t n = std::min(step, rest.size());
                    source_->emit(rest.first(n));
                    rest = rest.subspan(n);
                }
            }
        }
        lock.lock();
        emitting_ = false;
        queue_changed_.notify_all();
    }
}

void VirtualUnit::flush() {
    std::unique_lock lock(queue_mutex_);
    queue_changed_.wait(lock, [&] { return (due_.empty() && !emitting_) || stopping_; });
}

// The copy is made under the lock, so it stays unchanged while further messages arrive.
std::vector<Received> VirtualUnit::log() const {
    std::lock_guard lock(model_mutex_);
    return model_.log();
}

params::ProgramImage VirtualUnit::memory() const {
    std::lock_guard lock(model_mutex_);
    return model_.memory();
}

bool VirtualUnit::note_held() const {
    std::lock_guard lock(model_mutex_);
    return model_.note_held();
}

}  // namespace sim
