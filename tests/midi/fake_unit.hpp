/*
 * Messages sent to the virtual destination enter State::take, which records them and, for an RQ1,
 * asks the script for replies and queues those with a due time. The thread in run() sleeps until
 * the earliest is due, then emits it through the virtual source. Both sides and the accessors
 * share one State under its mutex.
 */
#pragma once
// A scripted stand-in for the unit on virtual ports: it records what it is sent
// and answers each RQ1 with the replies a script chooses, each after its own
// delay, from its own thread.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "midi/virtual_ports.hpp"
#include "midi_test_support.hpp"
#include "params/sysex.hpp"

namespace midi_test {

struct Rq1 {
    uint32_t address = 0;  // linear
    uint32_t size = 0;
    int count = 0;  // 1 for the first request for this address, 2 for the next ...
};

struct ScriptedReply {
    uint32_t address = 0;
    uint32_t size = 0;
    std::chrono::milliseconds delay{0};
    // For example, a checksum byte of 0x40 goes out as 0x41, while address and data stay intact.
    bool spoiled = false;  // sent with a wrong checksum
};

// The bytes the fake unit holds at a linear address.
inline uint8_t memory_byte(uint32_t linear) { return uint8_t((linear * 7 + 3) & 0x7F); }

inline Bytes reply_message(uint32_t address, uint32_t size) {
    Bytes data(size);
    for (uint32_t i = 0; i < size; ++i) data[i] = memory_byte(address + i);
    return params::data_set(address, data);
}

class FakeUnit {
public:
    using Script = std::function<std::vector<ScriptedReply>(const Rq1&)>;

    // The whole range asked for, at once.
    static std::vector<ScriptedReply> answer_fully(const Rq1& r) { return {{r.address, r.size, {}}}; }

    // The script is stored before the destination exists, since a message may call it from then
    // on; the thread starts last because run() uses source_.
    FakeUnit(std::shared_ptr<midi::VirtualMidi> vm, Script script = answer_fully, std::string name = "JD-Xi")
        : state_(std::make_shared<State>()) {
        state_->script = std::move(script);
        source_ = vm->add_source(name);
        // The callback holds its own reference to the state instead of this, so it doesn't depend
        // on the FakeUnit's lifetime.
        destination_ = vm->add_destination(name, [state = state_](std::span<const uint8_t> m) { state->take(m); });
        thread_ = std::thread([this] { run(); });
    }

    ~FakeUnit() {
        destination_.reset();
        {
            std::lock_guard lock(state_->mutex);
            state_->stop = true;
        }
        state_->changed.notify_all();
        // Joining here keeps source_ alive for a reply still being emitted; replies left in the
        // queue are dropped.
        thread_.join();
    }

    std::vector<Bytes> received() const {
        std::lock_guard lock(state_->mutex);
        return state_->received;
    }
    // RQ1 messages received for a linear address.
    int requests_for(uint32_t address) const {
        std::lock_guard lock(state_->mutex);
        auto it = state_->counts.find(address);
        return it == state_->counts.end() ? 0 : it->second;
    }
    midi::VirtualSource& source() { return *source_; }

private:
    struct Pending {
        Clock::time_point due;
        Bytes message;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        Script script;
        std::vector<Bytes> received;
        std::map<uint32_t, int> counts;
        std::vector<Pending> pending;
        bool stop = false;

        void take(std::span<const uint8_t> m) {
            {
                std::lock_guard lock(mutex);
                received.emplace_back(m.begin(), m.end());
                if (m.size() != 18 || m[7] != params::command_rq1) return;
                Rq1 r;
                r.address = params::Address{{m[8], m[9], m[10], m[11]}}.linear();
                // Four 7-bit bytes, highest first: 00 00 01 00 is 128, not 256.
                r.size = (uint32_t(m[12]) << 21) | (uint32_t(m[13]) << 14) | (uint32_t(m[14]) << 7) | m[15];
                r.count = ++counts[r.address];
                const auto now = Clock::now();
                // The script runs with the mutex held, so it must not call received() or
                // requests_for(), which lock it too. All delays of one request count from the same
                // now.
                for (const auto& reply : script(r)) {
                    Bytes message = reply_message(reply.address, reply.size);
                    if (reply.spoiled) message[message.size() - 2] ^= 1;
                    pending.push_back({now + reply.delay, std::move(message)});
                }
            }
            changed.notify_all();
        }
    };

    void run() {
        std::unique_lock lock(state_->mutex);
        while (!state_->stop) {
            auto& pending = state_->pending;
            if (pending.empty()) {
                state_->changed.wait(lock);
                continue;
            }
            // The queue is in arrival order, not due order. Among equal due times min_element
            // picks the first, so two halves queued without delay leave in the script's order.
            auto first = std::min_element(pending.begin(), pending.end(),
                                          [](const auto& a, const auto& b) { return a.due < b.due; });
            if (first->due > Clock::now()) {
                state_->changed.wait_until(lock, first->due);
                continue;
            }
            Bytes message = std::move(first->message);
            pending.erase(first);
            // The message is already out of the queue, so take() may change pending while the
            // reply is emitted unlocked.
            lock.unlock();
            source_->emit(message);
            lock.lock();
        }
    }

    std::shared_ptr<State> state_;
    std::unique_ptr<midi::VirtualSource> source_;
    std::unique_ptr<midi::VirtualDestination> destination_;
    std::thread thread_;
};

}  // namespace midi_test
