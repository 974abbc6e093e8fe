/*
 * Checks what the two ends of a channel tell each other: values arrive in order, an empty queue, a
 * timeout and a lost sender are different results, and a send reports whether it can still be
 * received. The earlier tests keep both ends on one thread; the last two move the sender to its
 * own thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "util/channel.hpp"

using namespace std::chrono_literals;
using util::RecvStatus;

TEST(Channel, DeliversInOrderAndTellsEmptyFromTimeout) {
    auto [tx, rx] = util::make_channel<int>();
    EXPECT_EQ(rx.try_recv().status, RecvStatus::empty);
    EXPECT_EQ(rx.recv_for(5ms).status, RecvStatus::timeout);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(tx.send(i));
    for (int i = 0; i < 5; ++i) {
        auto r = rx.try_recv();
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, i);
    }
    EXPECT_EQ(rx.try_recv().status, RecvStatus::empty);
}

TEST(Channel, SenderGoneIsSeenAfterTheQueueIsDrained) {
    auto [tx, rx] = util::make_channel<std::string>();
    tx.send("last words");
    tx.close();
    EXPECT_FALSE(tx.send("after close"));
    // Closing doesn't discard what is queued: the value comes first, and only then do all three
    // ways of receiving report the disconnect.
    auto r = rx.recv_for(1s);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "last words");
    EXPECT_TRUE(rx.try_recv().disconnected());
    EXPECT_TRUE(rx.recv_for(1s).disconnected());
    EXPECT_TRUE(rx.recv().disconnected());
}

TEST(Channel, ReceiverGoneFailsTheSend) {
    auto [tx, rx] = util::make_channel<int>();
    EXPECT_FALSE(tx.receiver_gone());
    { auto dropped = std::move(rx); }
    // The block above moved the receiver into a local that was destroyed at its end.
    EXPECT_TRUE(tx.receiver_gone());
    EXPECT_FALSE(tx.send(1));
}

TEST(Channel, MovedEndsKeepTheConnection) {
    auto [tx, rx] = util::make_channel<int>();
    util::Sender<int> tx2 = std::move(tx);
    util::Receiver<int> rx2;
    rx2 = std::move(rx);
    EXPECT_TRUE(tx2.send(7));
    EXPECT_EQ(*rx2.try_recv(), 7);
    // Assigning over a live end closes the old connection.
    auto [tx3, rx3] = util::make_channel<int>();
    // This drops the sender rx2 was connected to and makes tx2 the partner of rx3.
    tx2 = std::move(tx3);
    EXPECT_TRUE(rx2.try_recv().disconnected());
    EXPECT_TRUE(tx2.send(8));
    EXPECT_EQ(*rx3.try_recv(), 8);
    // Default-constructed ends are not connected to anything.
    util::Sender<int> none;
    EXPECT_FALSE(none.send(1));
    util::Receiver<int> nobody;
    EXPECT_TRUE(nobody.try_recv().disconnected());
}

TEST(Channel, BlockingReceiveWakesForValuesAndForTheSendersEnd) {
    auto [tx, rx] = util::make_channel<int>();
    constexpr int count = 20000;
    std::thread producer([tx = std::move(tx)]() mutable {
        for (int i = 0; i < count; ++i) tx.send(i);
    });  // the sender is dropped when the thread's function ends
    int expected = 0;
    for (;;) {
        // There is no timeout here, so a missed wake-up would hang the test.
        auto r = rx.recv();
        if (r.disconnected()) break;
        ASSERT_TRUE(r);
        ASSERT_EQ(*r, expected++);
    }
    producer.join();
    // The disconnect may be reported only after all 20000 values have been received.
    EXPECT_EQ(expected, count);
}

TEST(Channel, ReceiverLeavingWhileTheSenderSends) {
    auto [tx, rx] = util::make_channel<std::vector<int>>();
    std::thread producer([tx = std::move(tx)]() mutable {
        while (tx.send(std::vector<int>(16, 1))) {
        }
    });
    // These receives get the producer going, so that close() meets a sender in mid-stream. Without
    // close() its loop would not end and join() would wait forever.
    for (int i = 0; i < 100; ++i) rx.recv_for(1s);
    rx.close();
    producer.join();  // ends because its send fails
}
