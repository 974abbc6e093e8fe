// One real-time cycle of an output port: what a thru input forwarded this
// cycle against what the worker queued before, on a port buffer of a set size.
#include <gtest/gtest.h>

#include <algorithm>

#include "midi/cycle_output.hpp"
#include "midi_test_support.hpp"
#include "support/allocation_guard.hpp"

using namespace midi;
using midi_test::bytes;

namespace {

// A port buffer as JACK keeps it: events in time order, each taking its
// bytes plus a header from the buffer's room.
class TestBuffer {
public:
    // Charged for every event, so a 20-byte message takes 28 bytes of room.
    static constexpr size_t header = 8;
    explicit TestBuffer(size_t room) : room_(room) {}

    uint8_t* reserve(uint32_t frame, size_t size) {
        // The subtraction cannot wrap, because used_ grows only by amounts that passed this check.
        if (size + header > room_ - used_) return nullptr;
        // Equal frames are accepted, so several messages can share one; only a step backwards is
        // refused.
        if (!events_.empty() && frame < events_.back().frame) return nullptr;  // out of time order
        used_ += size + header;
        events_.push_back({frame, Bytes(size, 0)});
        return events_.back().bytes.data();
    }
    // With less room left than a header the subtraction would wrap to a huge size, so that case
    // reports 0.
    size_t max_event_size() const { return room_ - used_ < header ? 0 : room_ - used_ - header; }
    size_t count() const { return events_.size(); }

    struct Event {
        uint32_t frame;
        Bytes bytes;
        bool operator==(const Event&) const = default;
        // Googletest finds this by its name and uses it to print events when a comparison fails.
        friend void PrintTo(const Event& e, std::ostream* os) {
            *os << "{" << e.frame << ", " << ::testing::PrintToString(e.bytes) << "}";
        }
    };
    // Ends a cycle: hands over what was written and leaves the buffer empty with its full room for
    // the next one.
    std::vector<Event> take() {
        used_ = 0;
        return std::exchange(events_, {});
    }

private:
    size_t room_;
    size_t used_ = 0;
    std::vector<Event> events_;
};

// The mark fills everything between the first and last byte, so a mixed or cut message shows in a
// comparison. The size must be at least 2 to hold both end bytes.
Bytes sysex(uint8_t mark, size_t size) {
    Bytes m(size, mark);
    m.front() = 0xF0;
    m.back() = 0xF7;
    return m;
}

struct Forward {
    uint32_t frame;
    Bytes message;
};

struct CycleCase {
    const char* name;
    size_t room;
    std::vector<Bytes> queued;
    std::vector<Forward> forwarded;
    // What the port carries in this cycle and in the next (with nothing new forwarded).
    std::vector<TestBuffer::Event> first;
    // Its length also sets the return value expected from the first fill_cycle call, which counts
    // a dropped message as taken: in the last case that is 2 - 0 = 2, though one message is
    // written.
    std::vector<TestBuffer::Event> second;
};

}  // namespace

TEST(CycleOutput, ForwardedMessagesGoFirstAndQueuedMessagesStayWholeAndInOrder) {
    const Bytes a = sysex(0x11, 20), b = sysex(0x22, 20), c = sysex(0x33, 20);
    const Bytes on = bytes({0x90, 60, 100}), off = bytes({0x80, 60, 0}), cc = bytes({0xB0, 7, 90});
    // Rooms are sized to the byte. In the fourth case 2 * 28 + 3 + 8 = 67 is filled exactly by the
    // note (11) and two messages (56), so c waits. In the fifth, 38 leaves 27 after the note, one
    // short of the 28 that a needs.
    const std::vector<CycleCase> cases = {
        {"queued only, at the start of the cycle", 1000, {a, b}, {}, {{0, a}, {0, b}}, {}},
        {"forwarded only, each at its own frame", 1000, {}, {{10, on}, {200, off}}, {{10, on}, {200, off}}, {}},
        {"a forwarded note before what was queued, which follows at its frame",
         1000, {a, b}, {{100, on}}, {{100, on}, {100, a}, {100, b}}, {}},
        {"what does not fit waits whole for the next cycle, behind the note",
         2 * (20 + TestBuffer::header) + 3 + TestBuffer::header,
         {a, b, c}, {{5, on}}, {{5, on}, {5, a}, {5, b}}, {{0, c}}},
        {"a cycle the notes leave too little room in: what was queued waits for the next",
         3 + TestBuffer::header + 20 + TestBuffer::header - 1, {a}, {{0, on}}, {{0, on}}, {{0, a}}},
        {"a note forwarded at an earlier frame than the last is moved up to it",
         1000, {}, {{50, on}, {20, cc}}, {{50, on}, {50, cc}}, {}},
        {"a queued message too big for any cycle is dropped, those behind it go",
         40, {sysex(0x44, 60), a}, {}, {{0, a}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestBuffer buffer(c.room);
        // Kept across both cycles and not cleared here, so the second cycle also shows that
        // fill_cycle empties it; otherwise the notes would be sent twice.
        ForwardedEvents forwarded;
        PacketRing queued(4096);
        for (const auto& m : c.queued) ASSERT_TRUE(queued.push(m));
        for (const auto& f : c.forwarded) ASSERT_TRUE(forwarded.push(f.frame, f.message));
        // The second cycle carries only queued messages; the first took the rest.
        EXPECT_EQ(fill_cycle(buffer, forwarded, queued), c.queued.size() - c.second.size());
        EXPECT_EQ(buffer.take(), c.first);
        EXPECT_EQ(fill_cycle(buffer, forwarded, queued), c.second.size());
        EXPECT_EQ(buffer.take(), c.second);
    }
}

TEST(CycleOutput, ForwardedEventsHoldChannelMessagesUpToCapacityWithoutAllocating) {
    ForwardedEvents forwarded;
    // Built before the guard starts, so their own allocations are not counted.
    const Bytes note = bytes({0x90, 60, 100}), longer = bytes({0xF0, 0x41, 0x10, 0xF7});
    size_t kept = 0;
    size_t allocations = 0;
    bool refused_long = false, refused_empty = false;
    {
        test_support::AllocationGuard guard;
        // Goes ten past capacity: those pushes must be refused without growing the storage.
        for (size_t i = 0; i < ForwardedEvents::capacity + 10; ++i)
            kept += forwarded.push(uint32_t(i), note) ? 1 : 0;
        // Makes room again, so the refusals that follow are due to the message length and not to a
        // full list.
        forwarded.clear();
        refused_long = !forwarded.push(0, longer);
        refused_empty = !forwarded.push(0, {});
        allocations = guard.count();
    }
    // Checked outside the guarded block, so anything the assertions allocate stays out of the
    // count.
    EXPECT_EQ(kept, ForwardedEvents::capacity);
    EXPECT_TRUE(refused_long);
    EXPECT_TRUE(refused_empty);
    EXPECT_TRUE(forwarded.events().empty());
    EXPECT_EQ(allocations, 0u);
}
