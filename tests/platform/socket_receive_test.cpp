#include "platform/socket_receive.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

#include "support/test_support.h"

namespace {

std::chrono::steady_clock::time_point In(int seconds) {
    return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

TEST(WaitReadable, ReportsDataClosedPeerTimeoutAndFailure) {
    SocketPair pair;
    EXPECT_EQ(WaitReadable(pair.server, In(0)), WaitResult::TimedOut);
    EXPECT_EQ(WaitReadable(pair.server, In(-3)), WaitResult::TimedOut);
    EXPECT_EQ(BytesWaiting(pair.server), 0);

    ASSERT_EQ(write(pair.client, "hello", 5), 5);
    EXPECT_EQ(WaitReadable(pair.server, In(5)), WaitResult::Readable);
    EXPECT_EQ(BytesWaiting(pair.server), 5);
    char buffer[16] = {};
    EXPECT_EQ(Receive(pair.server, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "hello");

    pair.CloseClient();
    EXPECT_EQ(WaitReadable(pair.server, In(5)), WaitResult::Readable);  // a closed peer is readable
    EXPECT_EQ(BytesWaiting(pair.server), 0);
    EXPECT_EQ(Receive(pair.server, buffer, sizeof buffer), 0);

    const int notOpen = 100000;  // far above any descriptor this process has
    EXPECT_EQ(WaitReadable(notOpen, In(1)), WaitResult::Failed);
    EXPECT_EQ(BytesWaiting(notOpen), -1);
    EXPECT_EQ(Receive(notOpen, buffer, sizeof buffer), -1);
}

// A stop event ends a wait that has nothing to read, but never hides bytes that wait.
TEST(WaitReadable, StopEventEndsTheWaitUnlessTheConnectionIsReadable) {
    SocketPair pair;
    const int stop = eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(stop, 0);
    EXPECT_EQ(WaitReadable(pair.server, In(0), stop), WaitResult::TimedOut);  // not yet set
    const std::uint64_t one = 1;
    ASSERT_EQ(write(stop, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    EXPECT_EQ(WaitReadable(pair.server, In(600), stop), WaitResult::Stopped);
    EXPECT_EQ(WaitReadable(pair.server, In(600), stop), WaitResult::Stopped);  // it stays set
    ASSERT_EQ(write(pair.client, "x", 1), 1);
    EXPECT_EQ(WaitReadable(pair.server, In(600), stop), WaitResult::Readable);
    close(stop);
}

}  // namespace
