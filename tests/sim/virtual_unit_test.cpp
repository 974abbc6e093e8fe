/*
 * Runs a simulated unit and an editor's side against each other over virtual MIDI ports and checks
 * what each ends up with. A test creates the port system, puts the unit on it and then builds an
 * Editor, whose constructor looks up the unit's ports and so needs the unit to be there already.
 * Requests leave through the editor's output; replies reach its input callback, which queues them
 * on channels that the test thread reads. Replies to requests are compared with the unit's own
 * memory, so those checks don't depend on particular parameter values.
 */
#include "sim/virtual_unit.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "params/sysex.hpp"
#include "params/values.hpp"
#include "util/channel.hpp"

namespace {

using params::Bytes;
using namespace std::chrono_literals;

const params::ParamMap& map() {
    // Loaded on the first call and shared by the later ones, so references into it stay valid
    // across tests.
    static const params::ParamMap m = params::load_param_map();
    return m;
}

Bytes request(std::string_view id) {
    const auto& area = params::area_by_id(map(), id);
    return params::data_request(area.address, static_cast<uint32_t>(area.size));
}

// The editor's side of the ports: what it sends, and the messages and raw
// chunks it receives from the unit.
struct Editor {
    std::shared_ptr<midi::VirtualMidi> system;
    // The same input is queued twice: as whole messages, and as the raw chunks in which it was
    // delivered.
    util::Sender<Bytes> message_tx, chunk_tx;
    util::Receiver<Bytes> messages, chunks;
    sim::MessageStream stream;  // delivery thread only
    // Declared last, so closed first.
    std::unique_ptr<midi::MidiClient> client;
    // Its callback uses the stream and the senders above. Members are destroyed in reverse order,
    // so those outlive the connection.
    std::unique_ptr<midi::InputConnection> input;
    std::unique_ptr<midi::OutputConnection> output;

    explicit Editor(std::shared_ptr<midi::VirtualMidi> s) : system(std::move(s)) {
        // The channels must exist before connect() opens the input that feeds them. They are made
        // only here, so a later connect() keeps the same queues.
        std::tie(message_tx, messages) = util::make_channel<Bytes>();
        std::tie(chunk_tx, chunks) = util::make_channel<Bytes>();
        connect();
    }

    void connect() {
        // Connections go before the client that opened them is replaced. On the first call both
        // are null and nothing happens.
        input.reset();
        output.reset();
        client = system->create_client("Synthdesk");
        auto unit = midi::find_unit(*client);
        // A failed ASSERT returns from connect() only, not from the test that called it.
        ASSERT_TRUE(unit.source && unit.destination);
        auto in = client->open_input(*unit.source, "jdxi-in", midi::unit_input_filter,
                                     [this](std::span<const uint8_t> chunk) {
                                         // The chunk is copied and queued before its messages are,
                                         // so a test that has received a message can count on its
                                         // last chunk being queued too.
                                         chunk_tx.send(Bytes(chunk.begin(), chunk.end()));
                                         std::vector<Bytes> found;
                                         // A chunk may complete no message, one or several; the
                                         // stream carries an unfinished one over to the next call.
                                         stream.feed(chunk, found);
                                         for (auto& m : found) message_tx.send(std::move(m));
                                     });
        ASSERT_TRUE(in.connection) << in.error;
        input = std::move(in.connection);
        auto out = client->open_output(*unit.destination, "jdxi-out");
        ASSERT_TRUE(out.connection) << out.error;
        output = std::move(out.connection);
    }

    Bytes next() {
        // Gives up after five seconds rather than hanging the test. The failure is then recorded
        // and empty Bytes are returned.
        auto r = messages.recv_for(5s);
        EXPECT_TRUE(r) << "no message from the unit";
        return r ? *r : Bytes{};
    }
};

TEST(VirtualUnit, AnswersRequestsThroughVirtualPorts) {
    auto system = midi::VirtualMidi::create();
    sim::VirtualUnit unit(system, map());
    Editor editor(system);
    for (const char* id : {"setup", "prog", "an", "dk36"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(editor.output->send(request(id)));
        auto set = params::parse_data_set(editor.next());
        ASSERT_TRUE(set);
        EXPECT_EQ(set->address, params::area_by_id(map(), id).address.linear());
        EXPECT_EQ(set->data, *unit.memory().get(id));
    }

    // Writes and notes reach the model; its log holds everything in order.
    const auto& an = params::area_by_id(map(), "an");
    const uint8_t value[] = {99};
    Bytes write = params::data_set(an.address.linear() + 14, value);
    ASSERT_TRUE(editor.output->send(write));
    // A note-on for key 60 with velocity 110. No note-off follows, so the note must still be held
    // below.
    ASSERT_TRUE(editor.output->send(Bytes{0x90, 0x3C, 0x6E}));
    // Nothing waits between the sends and these checks, so they rely on both effects being visible
    // by now.
    EXPECT_EQ((*unit.memory().get("an"))[14], 99);
    EXPECT_TRUE(unit.note_held());
    auto log = unit.log();
    // Four requests, the write and the note make six entries: the requests at 0 to 3, the write at
    // 4, the note at 5.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].message, request("setup"));
    EXPECT_EQ(log[4].message, write);
    EXPECT_TRUE(std::is_sorted(log.begin(), log.end(), [](auto& a, auto& b) { return a.at < b.at; }));
}

TEST(VirtualUnit, SplitsRepliesIntoPiecesAndChunks) {
    auto system = midi::VirtualMidi::create();
    sim::VirtualUnit unit(system, map());
    sim::Faults f;
    f.split = 2;
    f.chunk_bytes = 7;
    f.clock_bytes.all = true;
    unit.set_faults(f);
    Editor editor(system);
    ASSERT_TRUE(editor.output->send(request("efx1")));
    // Each piece is a data set with an address of its own; merging both must give back the whole
    // area.
    params::ProgramImage rebuilt;
    for (int piece = 0; piece < 2; ++piece) {
        auto set = params::parse_data_set(editor.next());
        ASSERT_TRUE(set);
        params::merge(rebuilt, map(), set->address, set->data);
    }
    EXPECT_EQ(*rebuilt.get("efx1"), *unit.memory().get("efx1"));
    // try_recv() below doesn't wait, so everything still on its way is pushed through first: out
    // of the unit, then through the port system.
    unit.flush();
    system->flush();
    size_t chunks = 0;
    while (auto c = editor.chunks.try_recv()) {
        EXPECT_LE(c->size(), 7u);
        EXPECT_EQ(std::count(c->begin(), c->end(), 0xF8), 0);  // the input drops timing clock
        ++chunks;
    }
    // More chunks than the two pieces shows that the pieces themselves were cut up.
    EXPECT_GT(chunks, 2u);
}

TEST(VirtualUnit, DelayedRepliesDoNotHoldUpOthers) {
    auto system = midi::VirtualMidi::create();
    sim::VirtualUnit unit(system, map());
    sim::Faults f;
    f.delayed.ids = {"an"};
    // Long enough for the second reply to overtake, and far below the five seconds next() waits.
    f.delay = 300ms;
    unit.set_faults(f);
    Editor editor(system);
    ASSERT_TRUE(editor.output->send(request("an")));
    ASSERT_TRUE(editor.output->send(request("prog")));
    auto first = params::parse_data_set(editor.next());
    auto second = params::parse_data_set(editor.next());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->address, params::area_by_id(map(), "prog").address.linear());
    EXPECT_EQ(second->address, params::area_by_id(map(), "an").address.linear());
}

TEST(VirtualUnit, VanishesAndReappears) {
    auto system = midi::VirtualMidi::create();
    sim::VirtualUnit unit(system, map());
    Editor editor(system);
    unit.vanish();
    EXPECT_FALSE(unit.present());
    auto client = system->create_client("Synthdesk");
    auto ports = midi::find_unit(*client);
    EXPECT_FALSE(ports.source);
    EXPECT_FALSE(ports.destination);
    // The connection opened before the unit vanished must refuse the send as well, not just new
    // lookups.
    EXPECT_FALSE(editor.output->send(request("prog")));

    unit.reappear();
    EXPECT_TRUE(unit.present());
    editor.connect();
    ASSERT_TRUE(editor.output->send(request("prog")));
    auto set = params::parse_data_set(editor.next());
    ASSERT_TRUE(set);
    EXPECT_EQ(set->data, *unit.memory().get("prog"));
}

// A knob turned on the unit: its memory changes and the change goes out
// unasked, as one data set.
TEST(VirtualUnit, APanelChangeIsKeptAndSentUnasked) {
    auto system = midi::VirtualMidi::create();
    sim::VirtualUnit unit(system, map());
    Editor editor(system);
    const auto& an = params::area_by_id(map(), "an");
    const uint8_t value[] = {42, 43};
    // Two bytes from offset 14 land at 14 and 15, and a single message must carry both.
    unit.panel(an.address.linear() + 14, value);
    EXPECT_EQ((*unit.memory().get("an"))[14], 42);
    EXPECT_EQ((*unit.memory().get("an"))[15], 43);
    EXPECT_EQ(editor.next(), params::data_set(an.address.linear() + 14, value));
}

}  // namespace
