/*
 * Checks what is sent to the unit: the read requests for a whole parameter map, the batching of
 * edits and the message that selects a program. The batcher gets its time as an argument, so the
 * test steps through exact milliseconds without sleeping. Expected bytes mostly come from
 * params::data_set; one program select is spelled out byte by byte.
 */
#include <gtest/gtest.h>

#include "midi/transfers.hpp"
#include "midi_test_support.hpp"
#include "params/sysex.hpp"

using namespace midi;
using namespace std::chrono_literals;
using midi_test::bytes;

TEST(ReadRequests, EveryAreaInMapOrder) {
    const auto map = params::load_param_map();
    const auto requests = read_requests(map);
    // Stops the test on a length mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(requests.size(), map.areas.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].label, map.areas[i].label);
        EXPECT_EQ(requests[i].address, map.areas[i].address);
        EXPECT_EQ(requests[i].size, map.areas[i].size);
    }
}

TEST(EditBatcher, OneSendAtMostEvery15Ms) {
    using Clock = EditBatcher::Clock;
    const auto t0 = Clock::now();
    EditBatcher batcher(t0);
    batcher.set(0x300000, bytes({1}));
    EXPECT_FALSE(batcher.flush(t0 + 14ms, true));  // too soon after the start

    batcher.set(0x300001, bytes({2}));
    batcher.set(0x300000, bytes({3}));             // replaces the first, moves to the end
    batcher.append(0x300001, bytes({4, 5}));       // several values at once: appended
    auto send = batcher.flush(t0 + 15ms, true);
    ASSERT_TRUE(send);
    EXPECT_EQ(send->pause_ms, 0u);
    EXPECT_EQ(send->messages, (std::vector<Bytes>{params::data_set(0x300001, bytes({2})),
                                                  params::data_set(0x300000, bytes({3})),
                                                  params::data_set(0x300001, bytes({4, 5}))}));
    EXPECT_TRUE(batcher.pending().empty());

    EXPECT_FALSE(batcher.flush(t0 + 25ms, true));  // nothing queued: the clock stays
    batcher.set(0x300002, bytes({6}));
    // 15 ms after the send at 15 ms. Had the empty flush at 25 ms restarted the clock, only 5 ms
    // would have passed and this would be refused.
    EXPECT_TRUE(batcher.flush(t0 + 30ms, true));

    // Not connected: the entries are dropped, and the clock restarts.
    batcher.set(0x300003, bytes({7}));
    EXPECT_FALSE(batcher.flush(t0 + 100ms, false));
    EXPECT_TRUE(batcher.pending().empty());
    batcher.set(0x300004, bytes({8}));
    // Only 10 ms after the dropped batch at 100 ms. The refused entry stays queued and goes out at
    // 115 ms.
    EXPECT_FALSE(batcher.flush(t0 + 110ms, true));
    EXPECT_TRUE(batcher.flush(t0 + 115ms, true));
}

TEST(ProgramSelect, DataSetToTheSetupArea) {
    // Bank C (select LSB 65, offset 0), program 5 (index 4).
    EXPECT_EQ(program_select_message(65, 0, 4), params::data_set((1u << 21) + 4, bytes({85, 65, 4})));
    // Bank B (select LSB 64, offset 64), program 64.
    const auto m = program_select_message(64, 64, 63);
    // The address (1 << 21) + 4 splits into 7-bit bytes 01 00 00 04, and 127 is offset 64 plus
    // index 63. The checksum covers address and data: the sum 281 leaves 25 in its low 7 bits, and
    // 128 - 25 = 103. The outer mask turns 128 into 0 when those bits are zero.
    EXPECT_EQ(m, bytes({0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x12, 0x01, 0x00, 0x00, 0x04, 85, 64, 127,
                        (0x80 - ((1 + 4 + 85 + 64 + 127) & 0x7F)) & 0x7F, 0xF7}));
}
