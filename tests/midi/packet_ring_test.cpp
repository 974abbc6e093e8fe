#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "midi/doorbell.hpp"
#include "midi/packet_ring.hpp"
#include "midi_test_support.hpp"

using midi::Bytes;
using midi::PacketRing;
using midi_test::bytes;
using namespace std::chrono_literals;

TEST(PacketRing, PacketsPassWholeAcrossTheWrapAndAFullRingMarksTheLoss) {
    PacketRing ring(32);  // 32 bytes: packets take their length plus 4
    Bytes got;
    EXPECT_FALSE(ring.pop(got));

    // Around the end of the buffer several times; head and tail parts join.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(ring.push(bytes({0x90}), bytes({i, 100, 1, 2, 3})));
        ASSERT_EQ(ring.pop(got), false);
        ASSERT_EQ(got, bytes({0x90, i, 100, 1, 2, 3}));
    }

    EXPECT_TRUE(ring.push(Bytes(10, 1)));  // 14 bytes
    EXPECT_TRUE(ring.push(Bytes(10, 2)));  // 28
    EXPECT_FALSE(ring.push(Bytes(1, 3)));  // would take 33: dropped whole
    EXPECT_FALSE(ring.push(Bytes(40, 4)));  // larger than the ring
    EXPECT_EQ(ring.pop(got), false);
    EXPECT_EQ(got, Bytes(10, 1));
    EXPECT_TRUE(ring.push(Bytes(5, 5)));  // the first after the losses
    EXPECT_TRUE(ring.push(Bytes(0, 0)));  // an empty packet is a packet
    EXPECT_EQ(ring.pop(got), false);
    EXPECT_EQ(got, Bytes(10, 2));
    EXPECT_EQ(ring.pop(got), true);
    EXPECT_EQ(got, Bytes(5, 5));
    EXPECT_EQ(ring.pop(got), false);
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(ring.pop(got));

    ring.push(Bytes(3, 6));
    ring.clear();
    EXPECT_FALSE(ring.pop(got));
}

// One producer and one consumer on their own threads: every packet arrives
// once, in order and intact, or a loss is marked before the next one.
TEST(PacketRing, ProducerAndConsumerThreads) {
    PacketRing ring(256);
    midi::Doorbell bell;
    std::atomic<bool> done{false};
    constexpr int count = 20000;
    std::thread producer([&] {
        for (int i = 0; i < count; ++i) {
            const Bytes packet(size_t(1 + i % 23), uint8_t(i & 0x7F));
            const uint8_t number[2] = {uint8_t(i >> 7), uint8_t(i & 0x7F)};
            ring.push(number, packet);
            bell.ring();
        }
        done = true;
        bell.ring();
    });
    int last = -1;
    int received = 0;
    Bytes got;
    for (bool finished = false; !finished;) {
        finished = done;  // what was pushed before `done` is popped below
        while (auto after_loss = ring.pop(got)) {
            ASSERT_GE(got.size(), 3u);
            const int i = got[0] << 7 | got[1];
            ASSERT_GT(i, last);
            ASSERT_EQ(*after_loss, i != last + 1) << i;
            ASSERT_EQ(got.size(), size_t(3 + i % 23));
            for (size_t k = 2; k < got.size(); ++k) ASSERT_EQ(got[k], uint8_t(i & 0x7F));
            last = i;
            ++received;
        }
        if (!finished) bell.wait_until(midi_test::Clock::now() + 10ms);
    }
    producer.join();
    EXPECT_GT(received, 0);
    EXPECT_LE(received, count);
}

// The consumer side that never allocates (a real-time thread copying packets
// straight into the system's buffers), and the producer's room check.
TEST(PacketRing, SizeFirstThenCopyOrDrop) {
    PacketRing ring(32);
    EXPECT_FALSE(ring.front_size());
    EXPECT_TRUE(ring.has_room(28));
    EXPECT_FALSE(ring.has_room(29));  // 4 more than its length

    // Across the wrap, as the consumer follows the producer.
    uint8_t out[32] = {};
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(ring.push(bytes({0xF0, i, 0xF7})));
        ASSERT_EQ(ring.front_size(), 3u);
        ring.pop_into(out);
        ASSERT_EQ(Bytes(out, out + 3), bytes({0xF0, i, 0xF7}));
    }
    EXPECT_FALSE(ring.front_size());

    ASSERT_TRUE(ring.push(Bytes(10, 1)));
    ASSERT_TRUE(ring.push(Bytes(6, 2)));
    EXPECT_TRUE(ring.has_room(4));  // 24 of 32 bytes taken
    EXPECT_FALSE(ring.has_room(5));
    EXPECT_EQ(ring.held_bytes(), 24u);
    ring.drop_front();
    EXPECT_EQ(ring.front_size(), 6u);
    EXPECT_EQ(ring.held_bytes(), 10u);
    EXPECT_TRUE(ring.has_room(18));
    EXPECT_FALSE(ring.has_room(19));
    ring.pop_into(out);
    EXPECT_EQ(Bytes(out, out + 6), Bytes(6, 2));
    ring.drop_front();  // nothing left: nothing happens
    ring.pop_into(out);
    EXPECT_FALSE(ring.front_size());
    EXPECT_EQ(ring.held_bytes(), 0u);
}

TEST(Doorbell, RingsOnceForManyRingsAndTimesOut) {
    midi::Doorbell bell;
    auto soon = [] { return midi_test::Clock::now() + 20ms; };
    EXPECT_FALSE(bell.wait_until(soon()));
    bell.ring();
    bell.ring();
    EXPECT_TRUE(bell.wait_until(soon()));
    const auto start = midi_test::Clock::now();
    EXPECT_FALSE(bell.wait_until(soon()));  // the second ring did not leave a second wake-up
    EXPECT_GE(midi_test::Clock::now() - start, 19ms);

    std::thread ringer([&] {
        std::this_thread::sleep_for(30ms);
        bell.ring();
    });
    EXPECT_TRUE(bell.wait_until(midi_test::Clock::now() + 5s));
    ringer.join();
}
