#include "sim/jack_event_ring.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Ring = std::unique_ptr<jack_ringbuffer_t, decltype(&jack_ringbuffer_free)>;

Ring make_ring(size_t bytes) { return Ring(jack_ringbuffer_create(bytes), &jack_ringbuffer_free); }

}  // namespace

// The process thread writes a record's header and body in two steps; a reader
// that comes in between must leave the header where it is.
TEST(EventRing, TakesARecordOnlyWhenItsBodyHasArrived) {
    auto ring = make_ring(256);
    const std::vector<uint8_t> note = {0x90, 0x3C, 0x6E};
    std::vector<uint8_t> body;

    const sim::EventHeader header{3, 1234};
    jack_ringbuffer_write(ring.get(), reinterpret_cast<const char*>(&header), sizeof header);
    EXPECT_EQ(sim::read_event(ring.get(), body), std::nullopt);
    jack_ringbuffer_write(ring.get(), reinterpret_cast<const char*>(note.data()), 2);
    EXPECT_EQ(sim::read_event(ring.get(), body), std::nullopt);
    EXPECT_EQ(jack_ringbuffer_read_space(ring.get()), sizeof header + 2);

    jack_ringbuffer_write(ring.get(), reinterpret_cast<const char*>(note.data() + 2), 1);
    EXPECT_EQ(sim::read_event(ring.get(), body), 1234);
    EXPECT_EQ(body, note);
    EXPECT_EQ(jack_ringbuffer_read_space(ring.get()), 0u);
}

TEST(EventRing, RecordsPassInOrderAndAFullRingRefusesWholeRecords) {
    auto ring = make_ring(64);  // jack rounds up to a power of two and keeps one byte free
    const std::vector<uint8_t> a(10, 0x11), b(10, 0x22), big(60, 0x33);
    EXPECT_TRUE(sim::write_event(ring.get(), 1, a));
    EXPECT_TRUE(sim::write_event(ring.get(), 2, b));
    const size_t used = jack_ringbuffer_read_space(ring.get());
    EXPECT_FALSE(sim::write_event(ring.get(), 3, big));
    EXPECT_EQ(jack_ringbuffer_read_space(ring.get()), used);  // nothing of it went in

    std::vector<uint8_t> body;
    EXPECT_EQ(sim::read_event(ring.get(), body), 1);
    EXPECT_EQ(body, a);
    EXPECT_EQ(sim::read_event(ring.get(), body), 2);
    EXPECT_EQ(body, b);
    EXPECT_EQ(sim::read_event(ring.get(), body), std::nullopt);
}
