#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_unit.hpp"
#include "midi/midi_link.hpp"
#include "midi/thru.hpp"
#include "midi/virtual_ports.hpp"
#include "midi_test_support.hpp"

using namespace midi;
using namespace std::chrono_literals;
using midi_test::bytes;
using midi_test::eventually;

namespace {

// The unit's output as the thru outlet sees it: keeps what is forwarded, and
// takes only `room` messages when given a limit.
class RecordingOutput : public OutputConnection {
public:
    explicit RecordingOutput(size_t room = SIZE_MAX) : room_(room) {}
    bool send(std::span<const uint8_t>) override { return false; }
    bool forward(std::span<const uint8_t> message) override {
        if (forwarded.size() >= room_) return false;
        forwarded.emplace_back(message.begin(), message.end());
        return true;
    }
    std::vector<Bytes> forwarded;

private:
    size_t room_;
};

// One message through the router with the target set as the window would set it.
struct Step {
    uint8_t target;
    Bytes in;
    std::optional<Bytes> out;  // nothing: dropped and not counted
};

struct RoutingCase {
    const char* name;
    std::vector<Step> steps;
};

}  // namespace

TEST(ThruRouter, RechannelsChannelMessagesAndEndsNotesWhereTheyStarted) {
    const std::vector<RoutingCase> cases = {
        {"to the selected part",
         {{9, bytes({0x90, 60, 100}), bytes({0x99, 60, 100})},
          {9, bytes({0x80, 60, 0}), bytes({0x89, 60, 0})}}},
        {"keep the sender's channel",
         {{keep_channel, bytes({0x93, 60, 100}), bytes({0x93, 60, 100})},
          {keep_channel, bytes({0xE5, 0x00, 0x40}), bytes({0xE5, 0x00, 0x40})}}},
        {"note released after the part changed",
         {{0, bytes({0x90, 60, 100}), bytes({0x90, 60, 100})},
          {2, bytes({0x90, 62, 100}), bytes({0x92, 62, 100})},
          {2, bytes({0x80, 60, 64}), bytes({0x80, 60, 64})},
          {2, bytes({0x80, 60, 64}), bytes({0x82, 60, 64})},  // released once only
          {keep_channel, bytes({0x80, 62, 0}), bytes({0x82, 62, 0})}}},
        {"note-on with velocity 0 ends a note",
         {{1, bytes({0x94, 70, 90}), bytes({0x91, 70, 90})},
          {9, bytes({0x94, 70, 0}), bytes({0x91, 70, 0})},
          {9, bytes({0x94, 70, 0}), bytes({0x99, 70, 0})}}},
        {"the same note on two input channels is tracked apart",
         {{0, bytes({0x90, 60, 100}), bytes({0x90, 60, 100})},
          {1, bytes({0x91, 60, 100}), bytes({0x91, 60, 100})},
          {2, bytes({0x81, 60, 0}), bytes({0x81, 60, 0})},
          {2, bytes({0x80, 60, 0}), bytes({0x80, 60, 0})}}},
        {"two-byte note-on is forwarded but not tracked",
         {{0, bytes({0x90, 60}), bytes({0x90, 60})},
          {2, bytes({0x80, 60, 0}), bytes({0x82, 60, 0})}}},
        {"other channel messages",
         {{3, bytes({0xC0, 5}), bytes({0xC3, 5})},
          {3, bytes({0xB7, 7, 100}), bytes({0xB3, 7, 100})},
          {3, bytes({0xEF, 0x00, 0x40}), bytes({0xE3, 0x00, 0x40})},
          {3, bytes({0xD0, 0x30}), bytes({0xD3, 0x30})},
          {3, bytes({0xA0, 60, 10}), bytes({0xA3, 60, 10})}}},
        {"targets above 15 keep the low nibble", {{0x12, bytes({0x90, 60, 1}), bytes({0x92, 60, 1})}}},
        {"system and stray messages never pass",
         {{3, bytes({0xF8}), std::nullopt},
          {3, bytes({0xFA}), std::nullopt},
          {3, bytes({0xFC}), std::nullopt},
          {3, bytes({0xF2, 0x10, 0x00}), std::nullopt},
          {3, bytes({0xF0, 0x41, 0xF7}), std::nullopt},
          {3, bytes({0x40, 0x40}), std::nullopt},
          {3, bytes({}), std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shared = std::make_shared<ThruShared>();
        auto outlet = std::make_shared<ThruOutlet>();
        RecordingOutput unit;
        outlet->set(&unit);
        ThruRouter router(shared, outlet);
        std::vector<Bytes> expected;
        for (const auto& step : c.steps) {
            shared->channel = step.target;
            router.route(step.in);
            if (step.out) expected.push_back(*step.out);
        }
        EXPECT_EQ(unit.forwarded, expected);
        EXPECT_EQ(shared->activity.load(), expected.size());
    }
}

// Messages the outlet cannot pass on (no output set, or an output without
// room this cycle) are dropped but still counted; an output set again gets
// what comes after, and one cleared gets nothing more.
TEST(ThruRouter, MessagesTheOutletCannotTakeAreDroppedButCounted) {
    auto shared = std::make_shared<ThruShared>();
    auto outlet = std::make_shared<ThruOutlet>();
    ThruRouter router(shared, outlet);
    router.route(bytes({0x90, 60, 100}));  // no output yet

    RecordingOutput full(2);
    outlet->set(&full);
    for (int note = 61; note <= 64; ++note) router.route(bytes({0x90, note, 100}));
    EXPECT_EQ(full.forwarded, (std::vector<Bytes>{bytes({0x90, 61, 100}), bytes({0x90, 62, 100})}));

    RecordingOutput next;
    outlet->set(&next);
    router.route(bytes({0xB0, 7, 100}));
    outlet->set(nullptr);
    router.route(bytes({0xB0, 7, 90}));
    EXPECT_EQ(next.forwarded, std::vector<Bytes>{bytes({0xB0, 7, 100})});
    EXPECT_EQ(full.forwarded.size(), 2u);
    EXPECT_EQ(shared->activity.load(), 7u);
}

// The worker closes the unit's output right after clearing the outlet: a
// forward still running on the port layer's thread is waited for, so it
// never touches an output that is gone.
TEST(ThruOutlet, ClearingWaitsForAForwardInProgress) {
    struct SlowOutput : OutputConnection {
        std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
        std::atomic<bool> done{false};
        bool send(std::span<const uint8_t>) override { return false; }
        bool forward(std::span<const uint8_t>) override {
            entered = true;
            while (!release) std::this_thread::yield();
            done = true;
            return true;
        }
    };
    ThruOutlet outlet;
    SlowOutput output;
    outlet.set(&output);
    std::thread callback([&] { outlet.forward(bytes({0x90, 60, 100})); });
    ASSERT_TRUE(eventually([&] { return output.entered.load(); }));
    std::atomic<bool> cleared{false};
    std::thread worker([&] {
        outlet.set(nullptr);
        cleared = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(cleared.load());  // still inside the forward
    output.release = true;
    worker.join();
    callback.join();
    EXPECT_TRUE(output.done.load());
    EXPECT_FALSE(outlet.forward(bytes({0x90, 61, 100})));
}

TEST(PartChannel, ImageValueOrDefault) {
    params::ProgramImage image;
    for (size_t part = 0; part < 4; ++part) EXPECT_EQ(part_channel(image, part), default_part_channel(part));
    EXPECT_EQ(default_part_channel(0), 0);
    EXPECT_EQ(default_part_channel(1), 1);
    EXPECT_EQ(default_part_channel(2), 2);
    EXPECT_EQ(default_part_channel(3), 9);

    image.areas["part3"] = std::vector<uint8_t>(76, 0);
    image.areas["part3"][0] = 12;
    image.areas["part1"] = std::vector<uint8_t>(76, 0);  // channel 1 stored as 0
    EXPECT_EQ(part_channel(image, 3), 12);
    EXPECT_EQ(part_channel(image, 1), 0);
    EXPECT_EQ(part_channel(image, 0), 0);
    EXPECT_EQ(part_channel(image, 2), 2);
}

// While the unit is not connected, thru messages are dropped but counted.
TEST(Thru, WithoutTheUnitMessagesAreCountedAndDropped) {
    auto vm = VirtualMidi::create();
    auto keys = vm->add_source("Keys");
    MidiLink link(vm);
    ASSERT_TRUE(midi_test::next_as<NotFound>(link));
    link.post(SetThru{"Keys"});
    ASSERT_TRUE(eventually([&] { return link.thru_port_name() == "Keys"; }));
    keys->emit(bytes({0x90, 60, 100}));
    keys->emit(bytes({0x80, 60, 0}));
    keys->emit(bytes({0x90, 62, 100}));
    EXPECT_TRUE(eventually([&] { return link.thru_activity() == 3; }));
    // The unit appears; the worker's retry connects it.
    auto unit = std::make_unique<midi_test::FakeUnit>(vm);
    ASSERT_TRUE(midi_test::next_as<Connected>(link, 10s));
    keys->emit(bytes({0x80, 62, 0}));
    EXPECT_TRUE(eventually([&] { return unit->received() == std::vector<Bytes>{bytes({0x80, 62, 0})}; }));
}

// The worker's side of thru, on a clock the test sets: a chosen keyboard that
// is not there (not plugged in yet, or unplugged since) is tried again once
// more than two seconds have passed since the last attempt, not sooner. Each
// attempt opens a client of its own, so the clients count the attempts.
TEST(ThruPort, TriesAMissingKeyboardAgainEveryTwoSeconds) {
    using namespace std::chrono;
    auto vm = VirtualMidi::create();
    auto shared = std::make_shared<ThruShared>();
    const ThruPort::Clock::time_point t0{hours(1)};
    ThruPort thru(vm, shared, std::make_shared<ThruOutlet>(), t0);
    std::unique_ptr<VirtualSource> keys;
    enum class Keys { stay, plug, unplug };
    const struct {
        milliseconds at;
        Keys keys;
        size_t attempts;
        bool open;
    } steps[] = {
        {0ms, Keys::stay, 1, false},  // chosen while not plugged in
        {1000ms, Keys::plug, 1, false},
        {2000ms, Keys::stay, 1, false},
        {2001ms, Keys::stay, 2, true},
        {5000ms, Keys::stay, 2, true},  // an open keyboard is left as it is
        {5100ms, Keys::unplug, 3, false},  // the last attempt is long past: at once
        {7000ms, Keys::plug, 3, false},
        {7100ms, Keys::stay, 3, false},
        {7101ms, Keys::stay, 4, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at.count());
        if (step.keys == Keys::plug) keys = vm->add_source("Keys");
        if (step.keys == Keys::unplug) keys.reset();
        if (step.at == 0ms)
            thru.choose("Keys", t0);
        else
            thru.retry(t0 + step.at);
        EXPECT_EQ(vm->client_names().size(), step.attempts);
        EXPECT_EQ(thru.is_open(), step.open);
        EXPECT_EQ(shared->port_name(), step.open ? "Keys" : "");
        if (keys) {
            EXPECT_EQ(keys->connections(), step.open ? 1u : 0u);
        }
    }
}

// Thru on the worker, over virtual ports: the keyboard appears after the editor
// asked for it, is opened by the retry, plays the unit re-channelled, and goes
// away when thru is turned off.
TEST(Thru, KeyboardPluggedInLaterIsPickedUp) {
    auto vm = VirtualMidi::create();
    auto unit = std::make_unique<midi_test::FakeUnit>(vm);
    {
        MidiLink link(vm);
        ASSERT_TRUE(midi_test::next_as<Connected>(link));
        link.set_thru_channel(9);
        const auto chosen = midi_test::Clock::now();
        link.post(SetThru{"Keys"});
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(link.thru_port_name(), "");

        // The retry comes two seconds after the attempt that found nothing.
        auto keys = vm->add_source("Keys");
        ASSERT_TRUE(eventually([&] { return link.thru_port_name() == "Keys"; }, 10s));
        EXPECT_GE(midi_test::Clock::now() - chosen, 2s);
        EXPECT_EQ(keys->connections(), 1u);
        const auto clients = vm->client_names();
        EXPECT_NE(std::find(clients.begin(), clients.end(), "Synthdesk thru"), clients.end());
        const auto ports = vm->open_port_names();
        EXPECT_NE(std::find(ports.begin(), ports.end(), "jdxi-thru"), ports.end());

        keys->emit(bytes({0x90, 60, 100}));
        keys->emit(bytes({0xF0, 0x41, 0x10, 0xF7}));  // SysEx from the keyboard is dropped by the input
        keys->emit(bytes({0xF8}));
        vm->flush();
        link.set_thru_channel(keep_channel);
        keys->emit(bytes({0x80, 60, 0}));
        keys->emit(bytes({0xB4, 1, 2}));
        ASSERT_TRUE(eventually([&] { return link.thru_activity() == 3; }));
        ASSERT_TRUE(eventually([&] { return unit->received().size() == 3; }));
        EXPECT_EQ(unit->received(),
                  (std::vector<Bytes>{bytes({0x99, 60, 100}), bytes({0x89, 60, 0}), bytes({0xB4, 1, 2})}));

        link.post(SetThru{std::nullopt});
        ASSERT_TRUE(eventually([&] { return keys->connections() == 0; }));
        // The worker says which input is open after closing the old one.
        EXPECT_TRUE(eventually([&] { return link.thru_port_name().empty(); })) << link.thru_port_name();
        // A connect leaves thru alone.
        link.post(SetThru{"Keys"});
        ASSERT_TRUE(eventually([&] { return link.thru_port_name() == "Keys"; }));
        link.post(Connect{});
        ASSERT_TRUE(midi_test::next_as<Connected>(link));
        EXPECT_EQ(link.thru_port_name(), "Keys");
        EXPECT_EQ(keys->connections(), 1u);
    }
    EXPECT_TRUE(eventually([&] { return vm->open_port_names().empty(); }));
}

// A keyboard unplugged while open is looked for again, and picked up when it
// is plugged back in.
TEST(Thru, KeyboardPluggedBackIsPickedUpAgain) {
    auto vm = VirtualMidi::create();
    auto unit = std::make_unique<midi_test::FakeUnit>(vm);
    auto keys = vm->add_source("Keys");
    MidiLink link(vm);
    ASSERT_TRUE(midi_test::next_as<Connected>(link));
    link.post(SetThru{"Keys"});
    ASSERT_TRUE(eventually([&] { return link.thru_port_name() == "Keys"; }));
    keys.reset();
    ASSERT_TRUE(eventually([&] { return link.thru_port_name().empty(); }));
    keys = vm->add_source("Keys");
    ASSERT_TRUE(eventually([&] { return keys->connections() == 1; }, 10000ms));
    keys->emit(bytes({0x90, 60, 100}));
    EXPECT_TRUE(eventually([&] { return unit->received() == std::vector<Bytes>{bytes({0x90, 60, 100})}; }));
}

// A keyboard listed under an ALSA-shaped name is found again by its stored
// name after a reboot gave it other sequencer numbers.
TEST(Thru, StoredKeyboardIsFoundAfterItsNumbersChanged) {
    auto vm = VirtualMidi::create();
    auto unit = std::make_unique<midi_test::FakeUnit>(vm);
    auto keys = vm->add_source("Keys:Keys MIDI 1 24:0");
    const std::string stored = list_thru_candidates(*vm).at(0);
    EXPECT_EQ(stored, "Keys:Keys MIDI 1");
    keys = vm->add_source("Keys:Keys MIDI 1 28:0");  // the old port goes

    MidiLink link(vm);
    ASSERT_TRUE(midi_test::next_as<Connected>(link));
    link.post(SetThru{stored});
    ASSERT_TRUE(eventually([&] { return link.thru_port_name() == stored; }));
    keys->emit(bytes({0x90, 60, 100}));
    EXPECT_TRUE(eventually([&] { return unit->received() == std::vector<Bytes>{bytes({0x90, 60, 100})}; }));
}
