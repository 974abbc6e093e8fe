// The worker against the simulated unit on virtual ports: whole reads, replies
// in pieces and with clock bytes, silent and late areas, the unit switched off.
#include <gtest/gtest.h>

#include "midi/midi_link.hpp"
#include "midi/transfers.hpp"
#include "midi/virtual_ports.hpp"
#include "midi_test_support.hpp"
#include "params/program_image.hpp"
#include "params/sysex.hpp"
#include "sim/virtual_unit.hpp"

using namespace midi;
using namespace std::chrono_literals;
using midi_test::next_as;

namespace {

// Loaded on first use and then shared by all tests. The static keeps the reference valid for the
// simulated units built on it.
const params::ParamMap& map() {
    static const params::ParamMap m = params::load_param_map();
    return m;
}

// Starts each test with a simulated unit and a link already connected to it. The unit must exist
// before the link, which looks for it on its own at start: SetUp waits for Connected without
// posting Connect.
class WithSimulatedUnit : public ::testing::Test {
protected:
    void SetUp() override {
        unit = std::make_unique<sim::VirtualUnit>(vm, map());
        link.emplace(vm);
        ASSERT_TRUE(next_as<Connected>(*link));
    }
    // Ends the link while the unit and its ports still exist.
    void TearDown() override { link.reset(); }

    // Reads the areas, filing every Data event into `image`.
    ReadDone read(const std::vector<ReadRequest>& requests) {
        link->post(Read{requests});
        // The 30 s limit applies to each event, not to the whole read, so a long read passes as
        // long as events keep coming. On silence the result is empty, and only the recorded
        // failure tells it from a complete read.
        for (;;) {
            auto e = link->recv_event_for(30s);
            if (!e) {
                ADD_FAILURE() << "no ReadDone";
                return {};
            }
            if (auto* d = std::get_if<Data>(&*e)) params::merge(image, map(), d->address, d->data);
            if (auto* done = std::get_if<ReadDone>(&*e)) return *done;
        }
    }

    // Requests carry the area's label, and ReadDone names missing areas by it: "an" comes back as
    // "Analog".
    std::vector<ReadRequest> requests_for(std::initializer_list<const char*> ids) {
        std::vector<ReadRequest> out;
        for (const char* id : ids) {
            const auto& a = params::area_by_id(map(), id);
            out.push_back({a.label, a.address, uint32_t(a.size)});
        }
        return out;
    }

    std::shared_ptr<VirtualMidi> vm = VirtualMidi::create();
    std::unique_ptr<sim::VirtualUnit> unit;
    std::optional<MidiLink> link;
    params::ProgramImage image;
};

}  // namespace

TEST_F(WithSimulatedUnit, FullReadFillsTheImageWithWhatTheUnitHolds) {
    auto done = read(read_requests(map()));
    EXPECT_TRUE(done.missing.empty());
    EXPECT_EQ(image, unit->memory());
    EXPECT_EQ(image.areas.size(), 66u);
}

TEST_F(WithSimulatedUnit, RepliesInPiecesWithClockBytesStillComplete) {
    struct Case {
        const char* what;
        unsigned split;
        size_t chunk_bytes;
        bool clock_bytes;
    };
    const Case cases[] = {
        {"three replies per area", 3, 0, false},
        {"messages cut into 7-byte chunks", 1, 7, false},
        {"clock bytes inside the replies", 1, 0, true},
        {"all of it at once", 4, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Faults faults;
        faults.split = c.split;
        faults.chunk_bytes = c.chunk_bytes;
        faults.clock_bytes.all = c.clock_bytes;
        unit->set_faults(faults);
        // Emptied so that areas filed by the previous case can't pass for replies in this one.
        image = {};
        auto done = read(requests_for({"prog", "d1p0", "dk36", "efx1"}));
        EXPECT_TRUE(done.missing.empty());
        for (const char* id : {"prog", "d1p0", "dk36", "efx1"}) EXPECT_EQ(*image.get(id), *unit->memory().get(id)) << id;
    }
}

TEST_F(WithSimulatedUnit, SilentAndBrokenAreasAreMissingLateOnesAreNot) {
    // One area stays silent, one answers with damaged data and one with too little; all three must
    // end up as missing.
    sim::Faults faults;
    faults.drop.ids = {"an"};
    faults.corrupt.ids = {"dc"};
    faults.short_reply.ids = {"d2m"};
    // Later than one attempt, sooner than three: the late reply counts.
    faults.delayed.ids = {"ctrl"};
    faults.delay = 650ms;
    unit->set_faults(faults);
    auto done = read(requests_for({"prog", "an", "ctrl", "dc", "d2m"}));
    // Missing areas are listed in the order they were requested.
    EXPECT_EQ(done.missing, (std::vector<std::string>{"Analog", "Drum kit", "Digital 2 modify"}));
    EXPECT_GE(done.seconds, 4.5f);  // three areas, three attempts of 0.5 s each
    EXPECT_EQ(*image.get("ctrl"), *unit->memory().get("ctrl"));
    // A missing area has no entry at all in the image, rather than one filled with zeros.
    EXPECT_EQ(image.get("an"), nullptr);
    EXPECT_EQ(image.get("dc"), nullptr);
}

TEST_F(WithSimulatedUnit, AUnitSwitchedOffIsNotFoundAndRefusesTransfers) {
    unit->vanish();
    // The link notices the loss by itself; nothing was posted to provoke it.
    EXPECT_EQ(next_as<Disconnected>(*link), Disconnected{unit_gone_text});
    link->post(Connect{});
    EXPECT_TRUE(next_as<NotFound>(*link));
    link->post(Read{read_requests(map())});
    // A read without a connection is refused with an Error at once, not answered by a ReadDone
    // that lists every area as missing.
    EXPECT_EQ(next_as<Error>(*link), Error{not_connected_text});
    link->post(Send{{params::data_set(0, {})}, 0});
    EXPECT_EQ(next_as<Error>(*link), Error{not_connected_text});

    unit->reappear();
    // The test asks for the connection again once the unit is back, and then reads an area to show
    // that transfers work too.
    link->post(Connect{});
    EXPECT_TRUE(next_as<Connected>(*link));
    EXPECT_TRUE(read(requests_for({"prog"})).missing.empty());
}

TEST_F(WithSimulatedUnit, SentDataReachesTheUnitsMemory) {
    const auto& an = params::area_by_id(map(), "an");
    std::vector<Bytes> messages;
    // Message i writes the value i + 1 at offset 13 + i, so offsets 13 to 17 of the area end up
    // holding 1 to 5.
    for (uint32_t i = 0; i < 5; ++i)
        messages.push_back(params::data_set(an.address.linear() + 13 + i, params::Bytes{uint8_t(i + 1)}));
    link->post(Send{messages, 0});
    auto events = midi_test::events_until<Sent>(*link);
    EXPECT_EQ(events.back(), MidiEvent{Sent{5}});
    // Sent says only that the link has finished sending, so the unit gets to process what arrived
    // before its memory is read.
    unit->flush();
    auto memory = unit->memory();
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ((*memory.get("an"))[13 + i], i + 1);
}
