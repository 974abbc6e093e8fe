/*
 * Checks the rules for port names, then the virtual MIDI backend that stands in for the system's,
 * and last that the real backend stays off the console. Ports are addressed by index, counted
 * separately for sources and destinations, so the order of the add_source and add_destination
 * calls decides the expected numbers. A virtual port or connection lives as long as its handle, so
 * resetting the handle is how a test unplugs or closes it. Emitted bytes reach input callbacks on
 * another thread, which is why tests flush or poll before they compare.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "midi/ports.hpp"
#include "midi/virtual_ports.hpp"
#include "midi_test_support.hpp"

using namespace midi;
using midi_test::bytes;
using midi_test::eventually;
using midi_test::Recorder;

TEST(PortNames, RecognisesTheUnit) {
    const struct {
        const char* name;
        bool unit;
    } cases[] = {
        {"JD-Xi", true},
        {"jd-xi", true},
        {"JD-XI", true},
        {"Roland JD-Xi MIDI 1", true},
        {"JD-Xi:midi_out", true},
        {"2- JD-Xi", true},  // Windows numbers a second device of the same name
        {"MIDIIN2 (JD-Xi)", true},
        {"JDXi", false},
        {"JD Xi", false},
        {"jd_xi", false},
        {"JD\u2010Xi", false},                 // a Unicode hyphen is not the hyphen
        {"\u00DCber JD-X\u0130 Port", true},   // capital I with dot lower-cases to i + dot
        {"\uFF2A\uFF24-\uFF38\uFF29", false},  // full-width letters stay full-width
        {"\xC3\x28 JD-XI \xFF", true},         // malformed UTF-8 around the name
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_jdxi_name(c.name), c.unit) << c.name;
}

// Both halves of the name count. "Synthdesk Keys:out" has the right client prefix but not the
// port, "Keystation:jdxi-out" has the port but not the client, and neither is ours. Trailing ALSA
// numbers don't disturb the match.
TEST(PortNames, RecognisesOurOwnPorts) {
    const struct {
        const char* name;
        bool own;
    } cases[] = {
        {"Synthdesk:jdxi-out", true},
        {"Synthdesk-01:jdxi-out", true},
        {"Synthdesk thru:jdxi-thru", true},
        {"Synthdesk:jdxi-out 130:0", true},
        {"Synthdesk Keys:out", false},
        {"Keystation:jdxi-out", false},
        {"JD-Xi:midi_out", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_own_port(c.name), c.own) << c.name;
}

// A suffix goes only if it is a space, digits, a colon and digits, and a client:port colon stands
// before it. In "Keys 24:0" the only colon belongs to the numbers, so the name stays whole;
// "Keys:In 24:" and "Keys:In :0" each lack one of the two numbers, and "Keys:In24:0" lacks the
// space.
TEST(PortNames, ThruDisplayNamesLeaveOutAlsaNumbers) {
    const struct {
        const char* name;
        const char* display;
    } cases[] = {
        {"Keystation 49:Keystation 49 MIDI 1 24:0", "Keystation 49:Keystation 49 MIDI 1"},
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
        {"Launchkey MK3 25:Launchkey MK3 25 LKMK3 DAW In 32:1", "Launchkey MK3 25:Launchkey MK3 25 LKMK3 DAW In"},
        {"A:Out 1:2 128:15", "A:Out 1:2"},  // only the last pair goes
        {"Keys:Keys MIDI 1", "Keys:Keys MIDI 1"},           // JACK: no numbers
        {"a2j:Keystation [24] (capture): Keystation MIDI 1", "a2j:Keystation [24] (capture): Keystation MIDI 1"},
        {"Keys", "Keys"},
        {"Keys 24:0", "Keys 24:0"},   // not a client:port name
        {"Keys:In 24:", "Keys:In 24:"},
        {"Keys:In :0", "Keys:In :0"},
        {"Keys:In24:0", "Keys:In24:0"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(thru_display_name(c.name), c.display) << c.name;
}

// Names shaped like RtMidi's ALSA names: the menu lists them without numbers,
// and the listed (stored) name finds the keyboard again after the numbers changed.
TEST(PortNames, AStoredThruNameSurvivesAReplug) {
    auto vm = VirtualMidi::create();
    auto through = vm->add_source("Midi Through:Midi Through Port-0 14:0");
    auto unit = vm->add_source("JD-Xi:JD-Xi MIDI 1 20:0");
    auto keys = vm->add_source("Keystation 49:Keystation 49 MIDI 1 24:0");
    const auto listed = list_thru_candidates(*vm);
    // The unit is left out of the list, so the keyboard is entry 1 here although it is source 2 in
    // the backend. A list position is therefore not a port index; the name has to be looked up
    // again.
    EXPECT_EQ(listed, (std::vector<std::string>{"Midi Through:Midi Through Port-0", "Keystation 49:Keystation 49 MIDI 1"}));
    const std::string stored = listed[1];
    EXPECT_EQ(find_thru_source(*vm->create_client("test"), stored), 2u);

    // Unplugging frees index 2, which the pad then takes. The sources are now through 0, unit 1,
    // pad 2, replugged 3 and twin 4, so a remembered index would open the pad.
    keys.reset();
    auto pad = vm->add_source("Pad:Pad MIDI 1 28:0");
    auto replugged = vm->add_source("Keystation 49:Keystation 49 MIDI 1 32:0");
    auto twin = vm->add_source("Keystation 49:Keystation 49 MIDI 1 36:0");
    auto client = vm->create_client("test");
    EXPECT_EQ(find_thru_source(*client, stored), 3u);  // the first of the two
    // A name stored with its old numbers finds it as well.
    EXPECT_EQ(find_thru_source(*client, "Keystation 49:Keystation 49 MIDI 1 24:0"), 3u);
    // Only the ALSA numbers are ignored. The port's own "MIDI 2" is part of the name and must
    // match.
    EXPECT_EQ(find_thru_source(*client, "Keystation 49:Keystation 49 MIDI 2"), std::nullopt);
}

TEST(PortNames, FindsTheFirstUnitPortsAndExactThruNames) {
    auto vm = VirtualMidi::create();
    auto keys = vm->add_source("Keys");
    auto unit_a_in = vm->add_source("JD-XI A");
    auto unit_b_in = vm->add_source("JD-Xi B");
    auto pad_out = vm->add_destination("Pad", [](auto) {});
    auto unit_b_out = vm->add_destination("jd-xi B", [](auto) {});
    auto unit_a_out = vm->add_destination("JD-Xi A", [](auto) {});
    auto client = vm->create_client("test");

    // Two units: the first matching source and destination, of different units.
    const UnitPorts found = find_unit(*client);
    // Source 1 is "JD-XI A" and destination 1 is "jd-xi B": each direction is searched by itself,
    // and the two results are not paired by name.
    EXPECT_EQ(found.source, 1u);
    EXPECT_EQ(found.destination, 1u);

    // Thru names are compared exactly, unlike the unit's name: a different case or a trailing
    // space finds nothing.
    EXPECT_EQ(find_thru_source(*client, "Keys"), 0u);
    EXPECT_EQ(find_thru_source(*client, "keys"), std::nullopt);
    EXPECT_EQ(find_thru_source(*client, "Keys "), std::nullopt);
    EXPECT_EQ(find_thru_source(*client, "Pad"), std::nullopt);  // destinations are not sources
}

TEST(PortNames, ThruCandidatesLeaveOutTheUnit) {
    auto vm = VirtualMidi::create();
    auto a = vm->add_source("Keys");
    auto unit = vm->add_source("JD-Xi");
    auto b = vm->add_source("Drum pads");
    EXPECT_EQ(list_thru_candidates(*vm), (std::vector<std::string>{"Keys", "Drum pads"}));
    // The test creates no client itself, so this name comes from the listing, which also has to
    // manage without opening a port.
    EXPECT_EQ(vm->client_names(), std::vector<std::string>{"Synthdesk list"});
    EXPECT_TRUE(vm->open_port_names().empty());

    // When no client can be created the listing comes back empty, so a caller sees the same result
    // as with no keyboards attached.
    vm->set_faults({.fail_client = true});
    EXPECT_TRUE(list_thru_candidates(*vm).empty());
}

namespace {
// Filled by the input callback on the backend's thread, hence the mutex. The thread ids are kept
// to check where the callback ran.
struct Received {
    std::mutex mutex;
    std::vector<Bytes> chunks;
    std::vector<std::thread::id> threads;
    void add(std::span<const uint8_t> c) {
        std::lock_guard lock(mutex);
        chunks.emplace_back(c.begin(), c.end());
        threads.push_back(std::this_thread::get_id());
    }
    // Compares the bytes as one stream, so the tests don't depend on how the backend cuts them
    // into chunks.
    Bytes joined() {
        std::lock_guard lock(mutex);
        Bytes all;
        for (const auto& c : chunks) all.insert(all.end(), c.begin(), c.end());
        return all;
    }
};
}  // namespace

// Both filters drop clock (F8), active sensing (FE) and the time code message F1 together with its
// data byte 23, but let start (FA) through. The thru filter drops SysEx as well.
TEST(VirtualPorts, FiltersPerConnection) {
    const Bytes stream = bytes({0xF8, 0xF0, 0x41, 0xF8, 0x42, 0xF7, 0x90, 0x40, 0x64, 0xFE, 0xF1, 0x23,
                                0xFA, 0xB0, 0x07, 0x10});
    // The filter has to remember between chunks that a SysEx is open. Without that, the thru input
    // would pass the 02 that begins the second chunk as a stray data byte.
    const Bytes continued = bytes({0xF0, 0x01});  // SysEx split over two emits
    const Bytes rest = bytes({0x02, 0xF8, 0xF7, 0xC0, 0x05});
    const struct {
        const char* name;
        InputFilter filter;
        Bytes expected;
    } cases[] = {
        {"nothing dropped", {}, [&] {
             Bytes all = stream;
             all.insert(all.end(), continued.begin(), continued.end());
             all.insert(all.end(), rest.begin(), rest.end());
             return all;
         }()},
        {"unit input", unit_input_filter,
         bytes({0xF0, 0x41, 0x42, 0xF7, 0x90, 0x40, 0x64, 0xFA, 0xB0, 0x07, 0x10, 0xF0, 0x01, 0x02, 0xF7, 0xC0, 0x05})},
        {"thru input", thru_input_filter, bytes({0x90, 0x40, 0x64, 0xFA, 0xB0, 0x07, 0x10, 0xC0, 0x05})},
    };
    for (const auto& c : cases) {
        // A fresh backend for each case, so no filter state or port carries over from the one
        // before.
        auto vm = VirtualMidi::create();
        auto source = vm->add_source("Keys");
        auto client = vm->create_client("test");
        Received received;
        auto opened = client->open_input(0, "in", c.filter, [&](auto chunk) { received.add(chunk); });
        ASSERT_TRUE(opened.connection) << c.name;
        source->emit(stream);
        source->emit(continued);
        source->emit(rest);
        // Waits for the pending deliveries; comparing earlier could miss chunks still on their
        // way.
        vm->flush();
        EXPECT_EQ(received.joined(), c.expected) << c.name;
        // The callback must not run inside emit() on the caller's thread.
        for (auto id : received.threads) EXPECT_NE(id, std::this_thread::get_id()) << c.name;
    }
}

TEST(VirtualPorts, OpenFailuresAndNames) {
    auto vm = VirtualMidi::create();
    auto source = vm->add_source("Keys");
    auto destination = vm->add_destination("Synth", [](auto) {});
    auto client = vm->create_client("Synthdesk");
    {
        auto in = client->open_input(0, "jdxi-in", {}, [](auto) {});
        auto out = client->open_output(0, "jdxi-out");
        ASSERT_TRUE(in.connection);
        ASSERT_TRUE(out.connection);
        // Both connections close at the end of this block, and their port names must disappear
        // with them.
        EXPECT_EQ(vm->open_port_names(), (std::vector<std::string>{"jdxi-in", "jdxi-out"}));
    }
    EXPECT_TRUE(vm->open_port_names().empty());

    // There is one source, so index 1 is out of range. It gives the same error text as a connect
    // that the system refuses.
    EXPECT_EQ(client->open_input(1, "x", {}, [](auto) {}).error, "error connecting MIDI input port");
    // Each call replaces the whole set of faults. That is why the input connect can be reached two
    // lines further on, and why the last output opens although creating one failed just before.
    vm->set_faults({.fail_input_create = true});
    EXPECT_EQ(client->open_input(0, "x", {}, [](auto) {}).error, "error creating MIDI input port");
    vm->set_faults({.fail_input_connect = true});
    EXPECT_EQ(client->open_input(0, "x", {}, [](auto) {}).error, "error connecting MIDI input port");
    vm->set_faults({.fail_output_create = true});
    EXPECT_EQ(client->open_output(0, "x").error, "error creating MIDI output port");
    vm->set_faults({.fail_send = true});
    auto out = client->open_output(0, "x");
    ASSERT_TRUE(out.connection);
    EXPECT_FALSE(out.connection->send(bytes({0x90, 0x40, 0x64})));
    // A failed send doesn't close the port, and the failed opens above left none behind.
    EXPECT_TRUE(vm->open_port_names() == std::vector<std::string>{"x"});
}

// Ports vanish while connections are open and traffic flows; nothing is
// delivered afterwards and nothing crashes.
TEST(VirtualPorts, RemovingPortsUnderTrafficIsSafe) {
    auto vm = VirtualMidi::create();
    auto source = vm->add_source("Keys");
    auto recorder = std::make_shared<Recorder>();
    // The callback shares ownership of the recorder, so the recorder lives as long as the callback
    // may still be called.
    auto destination = vm->add_destination("Synth", [recorder](auto m) { recorder->add(m); });
    auto client = vm->create_client("test");
    std::atomic<int> delivered{0};
    auto in = client->open_input(0, "in", {}, [&](auto) { delivered++; });
    auto out = client->open_output(0, "out");
    ASSERT_TRUE(in.connection && out.connection);

    std::atomic<bool> stop{false};
    std::thread emitter([&] {
        while (!stop) source->emit(bytes({0x90, 0x40, 0x64}));
    });
    std::thread sender([&] {
        while (!stop) out.connection->send(bytes({0x80, 0x40, 0x00}));
    });
    // Both directions must be carrying traffic before anything is removed, or the removal would
    // not be tested under load.
    ASSERT_TRUE(eventually([&] { return delivered > 10 && recorder->size() > 10; }));
    // The emitter and the sender are still running here. The output connection has to stay,
    // because the sender thread keeps using it.
    destination.reset();
    in.connection.reset();
    // Counted right after the resets and compared after 20 ms more of traffic, so a callback that
    // still runs once reset() has returned fails the test.
    const int after_close = delivered;
    const size_t recorded = recorder->size();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    emitter.join();
    sender.join();
    EXPECT_EQ(delivered, after_close);
    EXPECT_EQ(recorder->size(), recorded);
    // The connection object outlives its destination, and sending through it reports failure.
    EXPECT_FALSE(out.connection->send(bytes({0x80, 0x40, 0x00})));

    // A source removed while an input is connected to it: the input stays open,
    // reports its peer gone, and stays silent, also for a new source of the
    // same name.
    std::atomic<int> delivered2{0};
    auto keys = vm->add_source("Keys 2");
    // "Keys" is still source 0, so "Keys 2" is source 1.
    auto in2 = client->open_input(1, "in2", {}, [&](auto) { delivered2++; });
    ASSERT_TRUE(in2.connection);
    EXPECT_EQ(keys->connections(), 1u);
    keys->emit(bytes({0x90, 0x40, 0x64}));
    vm->flush();
    EXPECT_EQ(delivered2, 1);
    EXPECT_EQ(in2.connection->lost(), Loss::none);
    keys.reset();
    vm->flush();
    EXPECT_EQ(in2.connection->lost(), Loss::peer);
    const auto open = vm->open_port_names();
    EXPECT_NE(std::find(open.begin(), open.end(), "in2"), open.end());
    auto keys_again = vm->add_source("Keys 2");
    keys_again->emit(bytes({0x90, 0x40, 0x64}));
    vm->flush();
    // A connection belongs to the source it was opened on, not to the name, so the newcomer starts
    // with no listeners.
    EXPECT_EQ(keys_again->connections(), 0u);
    EXPECT_EQ(delivered2, 1);
    source.reset();
    EXPECT_EQ(delivered, after_close);
}

// The system refuses to start (no ALSA sequencer, no JACK server) or lists its
// ports; either way nothing reaches the console.
TEST(SystemMidi, ListsOrFailsQuietly) {
    // Capturing has to begin before the backend is created, as starting it may already print.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    auto system = system_midi();
    auto client = system->create_client("Synthdesk list");
    // A null client is a valid outcome on a machine without a MIDI system, so the names are
    // requested only if there is one. Their content doesn't matter, only that asking prints
    // nothing.
    if (client) {
        client->source_names();
        client->destination_names();
    }
    client.reset();
    const auto names = list_thru_candidates(*system);
    for (const auto& n : names) EXPECT_FALSE(is_jdxi_name(n)) << n;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
