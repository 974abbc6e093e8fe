// The input callbacks run in the audio engine's real-time thread with JACK:
// they must never allocate. Counted around the callbacks themselves and around
// every callback the worker installs while it reads, listens and forwards thru
// (what the port layer does with a forwarded message is its own: JACK's side
// is the cycle output, counted here too).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

#include "midi/cycle_output.hpp"

#include "fake_unit.hpp"
#include "midi/midi_link.hpp"
#include "midi/thru.hpp"
#include "midi/virtual_ports.hpp"
#include "midi/worker_inbox.hpp"
#include "midi_test_support.hpp"
#include "support/allocation_guard.hpp"

using namespace midi;
using midi_test::bytes;
using midi_test::eventually;

namespace {

struct CallbackCounts {
    std::atomic<size_t> calls{0};
    std::atomic<size_t> allocations{0};
};

// An output whose forwarding work is left out of the count.
class PortLayerOutput : public OutputConnection {
public:
    explicit PortLayerOutput(std::unique_ptr<OutputConnection> inner) : inner_(std::move(inner)) {}
    bool send(std::span<const uint8_t> message) override { return inner_->send(message); }
    bool forward(std::span<const uint8_t> message) override {
        test_support::AllocationPause pause;
        return inner_->forward(message);
    }
    Loss lost() override { return inner_->lost(); }

private:
    std::unique_ptr<OutputConnection> inner_;
};

// JACK's side of a forward: the cycle's preallocated events, written out
// (and emptied) every `per_cycle` messages.
class CycleOutput : public OutputConnection {
public:
    bool send(std::span<const uint8_t>) override { return false; }
    bool forward(std::span<const uint8_t> message) override {
        const bool kept = events_.push(0, message);
        if (++forwarded_ % 300 == 0) fill_cycle(buffer_, events_, queued_);
        return kept;
    }

private:
    struct Buffer {
        std::array<uint8_t, 4096> bytes{};
        size_t used = 0, events = 0;
        uint8_t* reserve(uint32_t, size_t size) {
            if (size > max_event_size()) return nullptr;
            ++events;
            return bytes.data() + std::exchange(used, (used + size) % 1024);
        }
        size_t max_event_size() const { return bytes.size() - 1024; }
        size_t count() const { return events; }
    };
    ForwardedEvents events_;
    PacketRing queued_{1024};
    Buffer buffer_;
    size_t forwarded_ = 0;
};

// A MIDI system whose input callbacks count the allocations made inside them.
class CountingClient : public MidiClient {
public:
    CountingClient(std::unique_ptr<MidiClient> inner, std::shared_ptr<CallbackCounts> counts)
        : inner_(std::move(inner)), counts_(std::move(counts)) {}
    std::vector<std::optional<std::string>> source_names() override { return inner_->source_names(); }
    std::vector<std::optional<std::string>> destination_names() override { return inner_->destination_names(); }
    Opened<InputConnection> open_input(size_t source, const std::string& port, InputFilter filter,
                                       InputCallback callback) override {
        return inner_->open_input(source, port, filter,
                                  [callback = std::move(callback), counts = counts_](std::span<const uint8_t> bytes) {
                                      size_t allocations = 0;
                                      {
                                          test_support::AllocationGuard guard;
                                          callback(bytes);
                                          allocations = guard.count();
                                      }
                                      counts->calls += 1;
                                      counts->allocations += allocations;
                                  });
    }
    Opened<OutputConnection> open_output(size_t destination, const std::string& port) override {
        auto opened = inner_->open_output(destination, port);
        if (opened.connection) opened.connection = std::make_unique<PortLayerOutput>(std::move(opened.connection));
        return opened;
    }

private:
    std::unique_ptr<MidiClient> inner_;
    std::shared_ptr<CallbackCounts> counts_;
};

class CountingMidi : public MidiSystem {
public:
    CountingMidi(std::shared_ptr<MidiSystem> inner, std::shared_ptr<CallbackCounts> counts)
        : inner_(std::move(inner)), counts_(std::move(counts)) {}
    std::unique_ptr<MidiClient> create_client(const std::string& name) override {
        auto client = inner_->create_client(name);
        if (!client) return nullptr;
        return std::make_unique<CountingClient>(std::move(client), counts_);
    }

private:
    std::shared_ptr<MidiSystem> inner_;
    std::shared_ptr<CallbackCounts> counts_;
};

}  // namespace

TEST(MidiCallbacks, NeverAllocateEvenWithFullRings) {
    auto inbox = std::make_shared<WorkerInbox>();
    UnitInputFeed feed(inbox);
    auto outlet = std::make_shared<ThruOutlet>();
    CycleOutput unit_output;  // full after 256 messages, emptied every 300
    outlet->set(&unit_output);
    ThruRouter router(std::make_shared<ThruShared>(), outlet);
    const Bytes dt1 = midi_test::reply_message(0x300000, 195);
    const Bytes longest(5000, 0x11);  // larger than any message
    const Bytes note = bytes({0x93, 60, 100});
    const Bytes clock = bytes({0xF8});
    size_t in_callbacks = 0;
    size_t in_vector = 0;
    {
        test_support::AllocationGuard guard;
        for (int i = 0; i < 2000; ++i) {  // far more than the rings hold
            feed(dt1);
            feed(longest);
            router.route(note);
            router.route(clock);
        }
        in_callbacks = guard.count();
        Bytes allocates(16);  // the guard does see allocations
        asm volatile("" : : "r"(allocates.data()) : "memory");
        in_vector = guard.count() - in_callbacks;
    }
    EXPECT_EQ(in_callbacks, 0u);
    EXPECT_EQ(in_vector, 1u);
}

// A read, replies in pieces with clock bytes, the unit's own messages and a
// thru keyboard, all through the callbacks the worker installs.
TEST(MidiCallbacks, TheWorkersCallbacksNeverAllocate) {
    auto vm = VirtualMidi::create();
    auto counts = std::make_shared<CallbackCounts>();
    auto unit = std::make_unique<midi_test::FakeUnit>(vm);
    auto keys = vm->add_source("Keys");
    MidiLink link(std::make_shared<CountingMidi>(vm, counts));
    ASSERT_TRUE(midi_test::next_as<Connected>(link));
    link.post(SetThru{"Keys"});
    ASSERT_TRUE(eventually([&] { return link.thru_port_name() == "Keys"; }));

    link.post(Read{{{"Program", params::Address{{0x18, 0, 0, 0}}, 31}, {"Analog", params::Address{{0x19, 0x42, 0, 0}}, 64}}});
    const Bytes dt1 = midi_test::reply_message(0x300010, 100);
    unit->source().emit(std::span(dt1).first(40));
    unit->source().emit(bytes({0xF8}));
    unit->source().emit(std::span(dt1).subspan(40));
    for (int i = 0; i < 50; ++i) {
        keys->emit(bytes({0x90, 60 + i % 12, 100}));
        keys->emit(bytes({0x80, 60 + i % 12, 0}));
    }
    const auto events = midi_test::events_until<ReadDone>(link);
    EXPECT_TRUE(std::get<ReadDone>(events.back()).missing.empty());
    EXPECT_TRUE(eventually([&] { return link.thru_activity() == 100; }));
    vm->flush();
    EXPECT_TRUE(eventually([&] {
        const auto got = unit->received();
        return std::count_if(got.begin(), got.end(), [](const Bytes& m) { return m[0] == 0x90 || m[0] == 0x80; }) ==
               100;
    }));

    EXPECT_GE(counts->calls.load(), 103u);
    EXPECT_EQ(counts->allocations.load(), 0u);
}
