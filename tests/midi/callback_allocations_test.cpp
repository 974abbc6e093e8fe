// The input callbacks run in the audio engine's real-time thread with JACK:
// they must never allocate. Counted around the callbacks themselves and around
// every callback the worker installs while it reads, listens and forwards thru.
#include <gtest/gtest.h>

#include <atomic>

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
        return inner_->open_output(destination, port);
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
    ThruRouter router(std::make_shared<ThruShared>(), inbox);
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

    EXPECT_GE(counts->calls.load(), 103u);
    EXPECT_EQ(counts->allocations.load(), 0u);
}
