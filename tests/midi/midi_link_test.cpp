#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "fake_unit.hpp"
#include "midi/midi_link.hpp"
#include "midi/virtual_ports.hpp"
#include "midi_test_support.hpp"

using namespace midi;
using namespace std::chrono_literals;
using midi_test::bytes;
using midi_test::eventually;
using midi_test::events_until;
using midi_test::FakeUnit;
using midi_test::next_as;
using midi_test::Recorder;
using midi_test::Rq1;
using midi_test::ScriptedReply;

namespace {

params::Address address(int a1, int a2, int a3, int a4) {
    return params::Address{{uint8_t(a1), uint8_t(a2), uint8_t(a3), uint8_t(a4)}};
}

std::vector<Bytes> dt1s(size_t n) {
    std::vector<Bytes> messages;
    for (size_t i = 0; i < n; ++i) messages.push_back(params::data_set(uint32_t(0x300000 + i), bytes({int(i & 0x7F)})));
    return messages;
}

class LinkTest : public ::testing::Test {
protected:
    void connect_unit(FakeUnit::Script script = FakeUnit::answer_fully) {
        unit = std::make_unique<FakeUnit>(vm, std::move(script));
        link.emplace(vm);
        auto connected = next_as<Connected>(*link);
        ASSERT_TRUE(connected);
        EXPECT_EQ(connected->name, "JD-Xi");
    }

    void TearDown() override {
        drop_link();
        unit.reset();
    }

    void drop_link() {
        link.reset();
        EXPECT_TRUE(eventually([&] { return vm->open_port_names().empty(); }))
            << "the worker did not close its ports";
    }

    // Read and Send are refused while nothing is connected.
    void expect_not_connected() {
        link->post(Read{{{"Program", address(0x18, 0, 0, 0), 31}}});
        EXPECT_EQ(next_as<Error>(*link), Error{not_connected_text});
        link->post(Send{dt1s(5), 0});
        EXPECT_EQ(next_as<Error>(*link), Error{not_connected_text});
        EXPECT_FALSE(link->recv_event_for(50ms));
    }

    std::shared_ptr<VirtualMidi> vm = VirtualMidi::create();
    std::unique_ptr<FakeUnit> unit;
    std::optional<MidiLink> link;
};

TEST_F(LinkTest, ConnectOpensTheUnitsPortsUnderTheirNames) {
    auto keys = vm->add_source("Keys");
    auto wake_ups = std::make_shared<std::atomic<int>>(0);
    unit = std::make_unique<FakeUnit>(vm);
    link.emplace(vm, [wake_ups] { (*wake_ups)++; });
    EXPECT_EQ(next_as<Connected>(*link), Connected{"JD-Xi"});
    EXPECT_TRUE(eventually([&] { return *wake_ups >= 1; }));
    EXPECT_EQ(vm->client_names(), (std::vector<std::string>{"Synthdesk", "Synthdesk"}));
    auto ports = vm->open_port_names();
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(ports, (std::vector<std::string>{"jdxi-in", "jdxi-out"}));
    EXPECT_EQ(unit->source().connections(), 1u);
    EXPECT_EQ(keys->connections(), 0u);
}

TEST_F(LinkTest, ConnectNeedsBothPortsOfTheUnit) {
    const struct {
        const char* name;
        bool source;
        bool destination;
    } cases[] = {{"source only", true, false}, {"destination only", false, true}, {"neither", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = c.source ? vm->add_source("JD-Xi") : nullptr;
        auto destination = c.destination ? vm->add_destination("JD-Xi", [](auto) {}) : nullptr;
        link.emplace(vm);
        EXPECT_TRUE(next_as<NotFound>(*link));
        EXPECT_TRUE(vm->open_port_names().empty());
        expect_not_connected();
        link.reset();
    }
}

TEST_F(LinkTest, PortOpenFailuresAreReported) {
    const struct {
        VirtualFaults faults;
        const char* text;
    } cases[] = {
        {{.fail_client = true}, "MIDI support could not be initialized"},
        {{.fail_input_create = true}, "Could not open the input: error creating MIDI input port"},
        {{.fail_input_connect = true}, "Could not open the input: error connecting MIDI input port"},
        {{.fail_output_create = true}, "Could not open the output: error creating MIDI output port"},
    };
    unit = std::make_unique<FakeUnit>(vm);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        vm->set_faults(c.faults);
        link.emplace(vm);
        EXPECT_EQ(next_as<Error>(*link), Error{c.text});
        EXPECT_TRUE(vm->open_port_names().empty());  // whatever did open is closed again
        expect_not_connected();
        vm->set_faults({});  // only now: the worker's retry would connect
        link.reset();
    }
}

// The connection is lost from outside while the worker idles or reads: the
// worker closes its ports, says why (a Read in progress ends without
// ReadDone), answers Connect as before, and rejoins by itself once the unit
// can be reached again.
TEST_F(LinkTest, ALostConnectionIsReportedAndRejoined) {
    const auto silent = [](const Rq1&) { return std::vector<ScriptedReply>{}; };
    const struct {
        const char* name;
        bool reading;
        std::function<void()> lose, come_back;
        const char* text;
        MidiEvent connect_answer;
    } cases[] = {
        {"unit switched off", false, [&] { unit.reset(); }, [&] { unit = std::make_unique<FakeUnit>(vm); },
         unit_gone_text, NotFound{}},
        {"server stopped", false, [&] { vm->set_running(false); }, [&] { vm->set_running(true); },
         server_stopped_text, Error{no_midi_text}},
        {"unit switched off during a read", true, [&] { unit.reset(); },
         [&] { unit = std::make_unique<FakeUnit>(vm); }, unit_gone_text, NotFound{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connect_unit(c.reading ? FakeUnit::Script(silent) : FakeUnit::answer_fully);
        if (c.reading) {
            // A read the unit never answers (1.5 s for each of its areas).
            std::vector<ReadRequest> requests(40, {"Program", address(0x18, 0, 0, 0), 31});
            link->post(Read{std::move(requests)});
            ASSERT_TRUE(next_as<Progress>(*link));
        }
        c.lose();
        const auto events = events_until<Disconnected>(*link);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), MidiEvent{Disconnected{c.text}});
        for (const auto& e : events) EXPECT_FALSE(std::holds_alternative<ReadDone>(e));
        EXPECT_TRUE(vm->open_port_names().empty());
        // Its answers come next, so nothing of an earlier read is left.
        expect_not_connected();
        link->post(Connect{});
        EXPECT_EQ(link->recv_event_for(5s), std::optional<MidiEvent>(c.connect_answer));

        c.come_back();
        EXPECT_EQ(next_as<Connected>(*link, 10s), Connected{"JD-Xi"});
        link->post(Read{{{"Program", address(0x18, 0, 0, 0), 31}}});
        const auto read = events_until<ReadDone>(*link);
        ASSERT_FALSE(read.empty());
        EXPECT_TRUE(std::get<ReadDone>(read.back()).missing.empty());
        drop_link();
    }
}

// While nothing can be reached the worker keeps trying, but reports only a
// change of what stands in the way.
TEST_F(LinkTest, RetriesReportOnlyChanges) {
    link.emplace(vm);
    EXPECT_TRUE(next_as<NotFound>(*link));
    // Each attempt opens two clients: two more attempts have run, the first one's report is out.
    const size_t clients = vm->client_names().size();
    ASSERT_TRUE(eventually([&] { return vm->client_names().size() >= clients + 4; }, 20s));
    EXPECT_FALSE(link->try_event());

    vm->set_running(false);
    EXPECT_EQ(next_as<Error>(*link, 20s), Error{no_midi_text});
    vm->set_running(true);
    EXPECT_TRUE(next_as<NotFound>(*link, 20s));
    unit = std::make_unique<FakeUnit>(vm);
    EXPECT_EQ(next_as<Connected>(*link, 20s), Connected{"JD-Xi"});
}

// Progress shows for five messages or more; Sent follows every numbered
// write, however short, and an unnumbered send of five or more.
TEST_F(LinkTest, SendReportsProgressForFiveOrMoreAndSentForNumberedWrites) {
    connect_unit();
    link->post(Send{dt1s(4), 0});
    link->post(Send{dt1s(1), 0, 7});
    link->post(Send{dt1s(5), 0});
    link->post(Send{dt1s(17), 0, 8});
    const std::vector<MidiEvent> expected = {
        Sent{1, 7},
        Progress{"Sending\u2026 1 / 5"},  Sent{5},
        Progress{"Sending\u2026 1 / 17"}, Progress{"Sending\u2026 9 / 17"},
        Progress{"Sending\u2026 17 / 17"}, Sent{17, 8},
    };
    std::vector<MidiEvent> events;
    while (events.size() < expected.size())
        if (auto e = link->recv_event_for(5s))
            events.push_back(std::move(*e));
        else
            break;
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(link->recv_event_for(50ms));

    std::vector<Bytes> sent = dt1s(4);
    for (auto& m : dt1s(1)) sent.push_back(m);
    for (auto& m : dt1s(5)) sent.push_back(m);
    for (auto& m : dt1s(17)) sent.push_back(m);
    EXPECT_EQ(unit->received(), sent);
}

TEST_F(LinkTest, SendPausesAfterEveryMessage) {
    connect_unit();
    const auto start = midi_test::Clock::now();
    link->post(Send{dt1s(5), 30});
    events_until<Sent>(*link);
    EXPECT_GE(midi_test::Clock::now() - start, 150ms);
}

// A send the port refuses stops at the first packet and is reported as a lost
// unit: the worker closes the ports that refused it and rejoins by itself once
// the unit takes messages again, as after a loss from outside.
TEST_F(LinkTest, SendStopsAtTheFirstRejectedPacketAndTheWorkerRejoins) {
    connect_unit();
    vm->set_faults({.fail_send = true});
    link->post(Send{dt1s(6), 0});
    EXPECT_EQ(next_as<Error>(*link), Error{not_connected_text});
    EXPECT_FALSE(link->recv_event_for(100ms));  // no Progress, no Sent
    EXPECT_TRUE(unit->received().empty());
    EXPECT_TRUE(eventually([&] { return vm->open_port_names().empty(); })) << "the refusing ports stay open";

    vm->set_faults({});
    EXPECT_EQ(next_as<Connected>(*link, 10s), Connected{"JD-Xi"});
    link->post(Send{dt1s(5), 0});
    EXPECT_TRUE(next_as<Progress>(*link));
    EXPECT_EQ(next_as<Sent>(*link), (Sent{5}));
    EXPECT_EQ(unit->received(), dt1s(5));
}

TEST_F(LinkTest, ReadCollectsEveryAreaWithProgressForEach) {
    // The second area comes back as two halves.
    connect_unit([](const Rq1& r) {
        if (r.size == 64) return std::vector<ScriptedReply>{{r.address, 32, {}}, {r.address + 32, 32, {}}};
        return FakeUnit::answer_fully(r);
    });
    const auto a = address(0x18, 0, 0, 0), b = address(0x18, 0, 0x20, 0), c = address(0x01, 0, 0, 0);
    link->post(Read{{{"Program", a, 31}, {"Digital 1 part", b, 64}, {"Setup", c, 38}}});
    const auto events = events_until<ReadDone>(*link);

    std::vector<std::string> progress;
    std::vector<Data> data;
    for (const auto& e : events) {
        if (auto* p = std::get_if<Progress>(&e)) progress.push_back(p->text);
        if (auto* d = std::get_if<Data>(&e)) data.push_back(*d);
    }
    EXPECT_EQ(progress, (std::vector<std::string>{"Reading\u2026 1 / 3", "Reading\u2026 2 / 3", "Reading\u2026 3 / 3"}));
    const auto dt1 = [](uint32_t at, uint32_t size) { return *params::parse_data_set(midi_test::reply_message(at, size)); };
    const std::vector<Data> expected_data = {
        {a.linear(), dt1(a.linear(), 31).data},
        {b.linear(), dt1(b.linear(), 32).data},
        {b.linear() + 32, dt1(b.linear() + 32, 32).data},
        {c.linear(), dt1(c.linear(), 38).data},
    };
    EXPECT_EQ(data, expected_data);
    const auto& done = std::get<ReadDone>(events.back());
    EXPECT_TRUE(done.missing.empty());
    // One request each, and no attempt waited out its 500 ms once its area was
    // complete: three such waits would be 1.5 s.
    for (auto at : {a, b, c}) EXPECT_EQ(unit->requests_for(at.linear()), 1);
    EXPECT_LT(done.seconds, 1.5f);
    EXPECT_EQ(unit->received().front(), params::data_request(a, 31));
}

// Short replies and replies that start before the area never complete it: three
// attempts of 500 ms each, then the label is missing. A reply that comes after
// its attempt ended still counts for the next attempt.
TEST_F(LinkTest, ReadRetriesAndReportsAreasWithoutACompleteReply) {
    const auto full = address(0x18, 0, 0, 0), shortened = address(0x18, 0, 0x21, 0),
               before = address(0x18, 0, 0x22, 0), late = address(0x18, 0, 0x23, 0);
    // When each request reached the unit, in order.
    struct Asked {
        std::mutex mutex;
        std::vector<std::pair<uint32_t, midi_test::Clock::time_point>> requests;
    };
    auto asked = std::make_shared<Asked>();
    connect_unit([=](const Rq1& r) -> std::vector<ScriptedReply> {
        {
            std::lock_guard lock(asked->mutex);
            asked->requests.emplace_back(r.address, midi_test::Clock::now());
        }
        if (r.address == shortened.linear()) return {{r.address, r.size / 2, {}}};
        if (r.address == before.linear()) return {{r.address - 1, r.size + 1, {}}};
        if (r.address == late.linear()) {
            if (r.count == 1) return {{r.address, r.size, 700ms}};
            return {};
        }
        return FakeUnit::answer_fully(r);
    });
    link->post(Read{{{"full", full, 31}, {"short", shortened, 20}, {"before", before, 16}, {"late", late, 8}}});
    const auto events = events_until<ReadDone>(*link);
    ASSERT_FALSE(events.empty());
    ASSERT_TRUE(std::holds_alternative<ReadDone>(events.back()));

    const auto& done = std::get<ReadDone>(events.back());
    EXPECT_EQ(done.missing, (std::vector<std::string>{"short", "before"}));
    EXPECT_GE(done.seconds, 3.0f);
    EXPECT_EQ(unit->requests_for(full.linear()), 1);
    EXPECT_EQ(unit->requests_for(shortened.linear()), 3);
    EXPECT_EQ(unit->requests_for(before.linear()), 3);
    EXPECT_EQ(unit->requests_for(late.linear()), 2);

    // Each attempt of the short area waits its whole 500 ms before the next
    // request goes out (the third one before the next area's first); the upper
    // limit only leaves room for a slow machine.
    std::vector<std::pair<uint32_t, midi_test::Clock::time_point>> requests;
    {
        std::lock_guard lock(asked->mutex);
        requests = asked->requests;
    }
    const auto first_short = std::find_if(requests.begin(), requests.end(),
                                          [&](const auto& r) { return r.first == shortened.linear(); });
    ASSERT_GE(std::distance(first_short, requests.end()), 4);
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        const auto took = first_short[attempt + 1].second - first_short[attempt].second;
        EXPECT_GE(took, 500ms);
        EXPECT_LT(took, 2500ms);
    }
    EXPECT_EQ(first_short[3].first, before.linear());

    // Every reply reaches the image, wherever it starts.
    size_t before_replies = 0;
    for (const auto& e : events)
        if (auto* d = std::get_if<Data>(&e); d && d->address == before.linear() - 1) ++before_replies;
    EXPECT_EQ(before_replies, 3u);
}

// What completes an area is which of its bytes arrived, not how many: the same
// half twice in one attempt (a repeated short reply) leaves it missing, while
// its two halves in two messages complete it.
TEST_F(LinkTest, AnAreaIsCompleteOnlyWhenEveryByteArrived) {
    const auto repeated = address(0x18, 0, 0x21, 0), halves = address(0x18, 0, 0x22, 0);
    connect_unit([=](const Rq1& r) -> std::vector<ScriptedReply> {
        if (r.address == repeated.linear()) return {{r.address, r.size / 2, {}}, {r.address, r.size / 2, {}}};
        return {{r.address + r.size / 2, r.size / 2, {}}, {r.address, r.size / 2, {}}};
    });
    link->post(Read{{{"repeated", repeated, 20}, {"halves", halves, 20}}});
    auto events = events_until<ReadDone>(*link);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(std::get<ReadDone>(events.back()).missing, std::vector<std::string>{"repeated"});
    EXPECT_EQ(unit->requests_for(halves.linear()), 1);
}

// An area whose replies all failed their checksum is missing, and named as
// spoiled apart from one that stayed silent; a spoiled reply that a good one
// follows leaves nothing missing.
TEST_F(LinkTest, ReadDoneTellsSpoiledRepliesFromSilence) {
    const auto silent = address(0x18, 0, 0x21, 0), spoiled = address(0x18, 0, 0x22, 0),
               healed = address(0x18, 0, 0x23, 0);
    connect_unit([=](const Rq1& r) -> std::vector<ScriptedReply> {
        if (r.address == silent.linear()) return {};
        if (r.address == spoiled.linear()) return {{r.address, r.size, {}, true}};
        if (r.address == healed.linear() && r.count == 1) return {{r.address, r.size, {}, true}};
        return FakeUnit::answer_fully(r);
    });
    link->post(Read{{{"silent", silent, 20}, {"spoiled", spoiled, 20}, {"healed", healed, 20}}});
    auto events = events_until<ReadDone>(*link);
    ASSERT_FALSE(events.empty());
    const auto& done = std::get<ReadDone>(events.back());
    EXPECT_EQ(done.missing, (std::vector<std::string>{"silent", "spoiled"}));
    EXPECT_EQ(done.spoiled, std::vector<std::string>{"spoiled"});
}

// A unit that answers nothing at all is told at once: after the first area's
// attempts one request for the next area, then the read ends with every area
// missing. One that leaves out only the first area is read on.
TEST_F(LinkTest, ASilentUnitEndsTheReadAtOnce) {
    const auto first = address(0x18, 0, 0x21, 0), second = address(0x18, 0, 0x22, 0),
               third = address(0x18, 0, 0x23, 0);
    const std::vector<ReadRequest> areas{{"first", first, 20}, {"second", second, 20}, {"third", third, 20}};
    struct Case {
        const char* what;
        bool answers_the_rest;
        bool silent;
        std::vector<std::string> missing;
        int second_requests, third_requests;
    };
    const Case cases[] = {
        {"silent", false, true, {"first", "second", "third"}, 1, 0},
        {"only the first left out", true, false, {"first"}, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drop_link();
        unit.reset();
        connect_unit([&](const Rq1& r) -> std::vector<ScriptedReply> {
            if (r.address == first.linear() || !c.answers_the_rest) return {};
            return FakeUnit::answer_fully(r);
        });
        link->post(Read{areas});
        auto events = events_until<ReadDone>(*link);
        ASSERT_FALSE(events.empty());
        const auto& done = std::get<ReadDone>(events.back());
        EXPECT_EQ(done.silent, c.silent);
        EXPECT_EQ(done.missing, c.missing);
        EXPECT_EQ(unit->requests_for(first.linear()), 3);
        EXPECT_EQ(unit->requests_for(second.linear()), c.second_requests);
        EXPECT_EQ(unit->requests_for(third.linear()), c.third_requests);
    }
}

// Between commands the worker listens: DT1s the unit sends by itself arrive as
// Data, split or not; anything else is dropped.
TEST_F(LinkTest, ListensToTheUnitBetweenCommands) {
    connect_unit();
    const Bytes dt1 = midi_test::reply_message(0x300010, 4);
    const Bytes corrupt = [&] {
        Bytes m = dt1;
        m[m.size() - 2] ^= 1;
        return m;
    }();
    unit->source().emit(bytes({0x90, 0x40, 0x64, 0xF7, 0x01}));               // not SysEx
    unit->source().emit(bytes({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0xF7}));   // another maker
    unit->source().emit(corrupt);
    unit->source().emit(params::data_request(address(0x18, 0, 0, 0), 31));  // an RQ1
    unit->source().emit(params::data_set(0x300010, bytes({0x01, 0x90})));     // not 7-bit data
    unit->source().emit(std::span(dt1).first(5));
    unit->source().emit(bytes({0xF8}));
    unit->source().emit(std::span(dt1).subspan(5));
    const auto data = next_as<Data>(*link);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, (Data{0x300010, params::parse_data_set(dt1)->data}));
    EXPECT_FALSE(link->recv_event_for(50ms));
}

// close waits, within its limit, for the command in progress, the ports and
// the end of the worker.
TEST_F(LinkTest, CloseWaitsForTheWorkerToEnd) {
    connect_unit();
    auto keys = vm->add_source("Keys");
    link->post(SetThru{"Keys"});
    ASSERT_TRUE(eventually([&] { return link->thru_port_name() == "Keys"; }));
    link->post(Send{dt1s(5), 100});  // half a second of pauses
    EXPECT_FALSE(link->close(50ms));
    EXPECT_FALSE(vm->open_port_names().empty());
    EXPECT_TRUE(link->close(10s));
    EXPECT_TRUE(vm->open_port_names().empty());
    EXPECT_EQ(keys->connections(), 0u);
    EXPECT_EQ(unit->received().size(), 5u);  // the send was finished first
    EXPECT_FALSE(link->post(Connect{}));
}

// An idle worker sleeps until something arrives; left alone it would look up
// only every 500 ms. A command and closing each ring its bell and wake it at
// once. Each is tried a few times and the quickest answer counts: a loaded
// machine may hold up one try, a worker that sleeps on would be late in all.
TEST_F(LinkTest, AnIdleWorkerWakesForCommandsAndClosing) {
    constexpr int tries = 3;
    constexpr auto at_once = 250ms;
    using Duration = midi_test::Clock::duration;
    connect_unit();
    Duration quickest = Duration::max();
    for (int i = 0; i < tries; ++i) {
        SCOPED_TRACE(i);
        std::this_thread::sleep_for(50ms);  // asleep by now
        const auto posted = midi_test::Clock::now();
        link->post(Read{{{"Program", address(0x18, 0, 0, 0), 31}}});
        const auto first = link->recv_event_for(5s);
        quickest = std::min(quickest, midi_test::Clock::now() - posted);
        ASSERT_TRUE(first);
        EXPECT_TRUE(std::holds_alternative<Progress>(*first));
        const auto events = events_until<ReadDone>(*link);
        ASSERT_FALSE(events.empty());
        EXPECT_TRUE(std::get<ReadDone>(events.back()).missing.empty());
    }
    EXPECT_LT(quickest, at_once) << "a command did not wake the worker";

    quickest = Duration::max();
    for (int i = 0; i < tries; ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            link.emplace(vm);
            ASSERT_EQ(next_as<Connected>(*link), Connected{"JD-Xi"});
        }
        std::this_thread::sleep_for(50ms);
        const auto closing = midi_test::Clock::now();
        EXPECT_TRUE(link->close(5s));
        quickest = std::min(quickest, midi_test::Clock::now() - closing);
    }
    EXPECT_LT(quickest, at_once) << "closing did not wake the worker";
}

TEST_F(LinkTest, DroppingTheLinkClosesEveryPort) {
    connect_unit();
    auto keys = vm->add_source("Keys");
    link->post(SetThru{"Keys"});
    ASSERT_TRUE(eventually([&] { return link->thru_port_name() == "Keys"; }));
    EXPECT_EQ(vm->open_port_names().size(), 3u);
    link.reset();
    EXPECT_TRUE(eventually([&] { return vm->open_port_names().empty(); }));
    EXPECT_EQ(keys->connections(), 0u);
}

}  // namespace
