// The sends of a reply over real socket pairs and a loopback connection: every byte on
// the wire, a vanished peer, the give-up on a client that takes nothing, and what counts
// as taken.
#include "platform/send_bound.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace {

// Reads in small pieces until EOF, so the sender keeps meeting a full socket buffer.
std::string ReadSlowly(int fd, std::size_t expected) {
    std::string got;
    char piece[997];
    while (got.size() < expected) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        const ssize_t n = read(fd, piece, sizeof piece);
        if (n <= 0) break;
        got.append(piece, static_cast<std::size_t>(n));
    }
    return got;
}

TEST(SendAll, DeliversEveryByteToASlowReader) {
    SocketPair pair;
    const int small = 4096;
    setsockopt(pair.server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair.client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string sent = Pattern(6 * 1024 * 1024 + 13);
    std::string received;
    std::thread reader([&] { received = ReadSlowly(pair.client, sent.size()); });
    SendAll(pair.server, sent.data(), sent.size());
    reader.join();
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

TEST(SendAll, PeerThatHasGoneRaisesNoSignal) {
    // With the default action a SIGPIPE would end this test program.
    struct sigaction previous {};
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &fallback, &previous);
    SocketPair pair;
    pair.CloseClient();
    const std::string bytes = Pattern(1 << 20);
    SendAll(pair.server, bytes.data(), bytes.size());
    SendAll(pair.server, "again", 5);
    SendAll(-1, "bad descriptor", 14);
    sigaction(SIGPIPE, &previous, nullptr);
    SUCCEED();
}

// A peer that takes nothing within the send limit is given up: the send returns, the
// connection is shut for writing so that any later send fails at once instead of
// waiting again, and the peer sees the end while the descriptor is still open.
TEST(SendAll, GivesUpOnAPeerThatTakesNothingWithinTheLimit) {
    SocketPair pair;
    ASSERT_EQ(LimitSendWaits(pair.server, 1), 0);
    EXPECT_EQ(LimitSendWaits(-1, 1), EBADF);  // a limit not set is told
    const std::string bytes = Pattern(8 << 20);  // far more than the pair buffers
    std::atomic<int> sendsDone{0};
    std::thread sender([&] {
        SendAll(pair.server, bytes.data(), bytes.size());
        ++sendsDone;
        SendAll(pair.server, bytes.data(), bytes.size());
        ++sendsDone;
    });
    const bool returned = WaitUntil([&] { return sendsDone == 2; }, 30000);
    if (!returned) pair.CloseClient();  // lets a send that waits for ever fail
    sender.join();
    ASSERT_TRUE(returned) << "a send waited on for a peer that took nothing";
    std::size_t received = 0;
    bool ended = false;
    char piece[65536];
    while (!ended) {
        pollfd p{pair.client, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        const ssize_t n = read(pair.client, piece, sizeof piece);
        if (n < 0) break;
        ended = n == 0;
        received += static_cast<std::size_t>(n > 0 ? n : 0);
    }
    EXPECT_TRUE(ended) << "the connection was not shut after the give-up";
    EXPECT_LT(received, bytes.size());
}

// The send limit's progress is what the client acknowledged: what its buffer took
// counts, bytes the kernel accepted but holds because the client's window is closed do
// not, however many send() took.
TEST(AcknowledgedBytes, CountsWhatTheClientTookNotWhatSendAccepted) {
    LoopbackConnection tcp;
    ASSERT_GE(tcp.accepted, 0);
    const int small = 4096, buffer = 256 << 10;
    setsockopt(tcp.client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    setsockopt(tcp.accepted, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    const std::string bytes = Pattern(1 << 20);
    long long handed = 0;
    for (int i = 0; i < 100; ++i) {  // until the kernel takes no more
        const ssize_t put = send(tcp.accepted, bytes.data(), bytes.size(), MSG_DONTWAIT);
        if (put <= 0) break;
        handed += put;
    }
    long long acknowledged = -1;
    // The client's window closes once its buffer is full; what it acknowledged then stays.
    ASSERT_TRUE(WaitUntil([&] {
        const long long before = AcknowledgedBytes(tcp.accepted, handed);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        acknowledged = AcknowledgedBytes(tcp.accepted, handed);
        return acknowledged == before;
    }));
    EXPECT_GT(acknowledged, 0) << "what the client's buffer took was not counted";
    EXPECT_LT(acknowledged, handed) << "bytes held by the kernel counted as taken";
    EXPECT_EQ(AcknowledgedBytes(-1, handed), -1);
}

}  // namespace
