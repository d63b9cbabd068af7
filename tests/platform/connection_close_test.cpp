#include "platform/connection_close.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "platform/send_bound.h"
#include "platform/socket_receive.h"

#include "support/test_support.h"

namespace {

// Bytes the server never read must not turn the close into a reset that drops the part
// of the reply still on its way: the client gets every byte and a clean end.
// That holds when the request itself promised nothing more, too: the bytes are what count.
TEST(CloseConnection, UnreadBytesLeaveTheReplyWhole) {
    for (const bool clientMaySend : {true, false}) {
        SCOPED_TRACE(clientMaySend ? "after a request with a body" : "after a GET");
        LoopbackConnection tcp;
        ASSERT_GE(tcp.accepted, 0);
        SendText(tcp.client, "\r\n");  // say, the CR LF some clients send after a body
        ASSERT_TRUE(WaitUntil([&] { return BytesWaiting(tcp.accepted) == 2; }));
        const std::string reply = Pattern(8 << 20);  // far more than the socket buffers
        std::thread server([&] {
            SendAll(tcp.accepted, reply.data(), reply.size());
            CloseConnection(tcp.accepted, -1, clientMaySend);
        });
        std::string got;
        char piece[65536];
        ssize_t n = 0;
        for (;;) {
            pollfd p{tcp.client, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) break;
            n = read(tcp.client, piece, sizeof piece);
            if (n <= 0) break;
            got.append(piece, static_cast<std::size_t>(n));
        }
        const int error = n < 0 ? errno : 0;
        close(tcp.client);  // what lets the drain end
        tcp.client = -1;
        server.join();
        const int fd = tcp.accepted;
        tcp.accepted = -1;
        EXPECT_EQ(n, 0) << "the reply ended in " << std::strerror(error);
        EXPECT_EQ(got.size(), reply.size());
        EXPECT_TRUE(got == reply);
        EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor is still open";
    }
}

// Whether the peer resets `fd` (bytes it sent met a closed socket, or were left unread at
// its close) within 10 s.
bool ResetComes(int fd) {
    for (int look = 0; look < 100; ++look) {
        pollfd p{fd, 0, 0};  // POLLERR and POLLHUP are always reported
        if (poll(&p, 1, 100) > 0) break;
    }
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    return error == ECONNRESET || error == EPIPE;  // EPIPE once the peer's FIN was in
}

// A GET with nothing after it is closed at once, not drained: a byte its client sends
// once it has read the whole reply meets a closed socket and is answered with a reset,
// where a drain would have read it.
TEST(CloseConnection, NothingMoreToComeClosesAtOnce) {
    LoopbackConnection tcp;
    ASSERT_GE(tcp.accepted, 0);
    std::thread server([&] {
        SendAll(tcp.accepted, "reply", 5);
        CloseConnection(tcp.accepted, -1, false);
    });
    EXPECT_EQ(ReadAll(tcp.client, 10), "reply");
    SendText(tcp.client, "x");
    EXPECT_TRUE(ResetComes(tcp.client)) << "the close waited for the client";
    server.join();
    tcp.accepted = -1;
}

// A stop ends the drain at once, before it reads a byte more: a client whose bytes wait
// is reset rather than read to its end, and a flood cannot hold a stopping run.
TEST(CloseConnection, StopEndsTheDrainAtOnce) {
    LoopbackConnection tcp;
    ASSERT_GE(tcp.accepted, 0);
    const int stop = eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(stop, 0);
    const std::uint64_t one = 1;
    ASSERT_EQ(write(stop, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    SendText(tcp.client, std::string(4096, 'j'));
    ASSERT_TRUE(WaitUntil([&] { return BytesWaiting(tcp.accepted) == 4096; }));
    CloseConnection(tcp.accepted, stop);
    tcp.accepted = -1;
    EXPECT_TRUE(ResetComes(tcp.client)) << "the drain read on past the stop";
    close(stop);
}

// The drain has its bounds: a client that keeps its end open and silent, and one that
// sends for ever, each let the close end, and the client sees the end of the reply.
TEST(CloseConnection, ClientsThatNeverCloseCannotHoldTheClose) {
    for (const bool floods : {false, true}) {
        SCOPED_TRACE(floods ? "a client that sends for ever" : "a silent client");
        SocketPair pair;
        std::atomic<bool> closed{false};
        std::thread server([&] {
            SendAll(pair.server, "reply", 5);
            CloseConnection(pair.server);
            closed = true;
        });
        std::size_t flooded = 0;
        const std::string junk(4096, 'j');
        while (floods && !closed && flooded < (std::size_t{64} << 20)) {
            pollfd p{pair.client, POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = send(pair.client, junk.data(), junk.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            flooded += static_cast<std::size_t>(n);
        }
        EXPECT_TRUE(WaitUntil([&] { return closed.load(); }, 20000)) << "the close waited on";
        if (!closed) pair.CloseClient();
        server.join();
        pair.server = -1;
        EXPECT_EQ(ReadAll(pair.client, 5), "reply");
        if (floods) {
            EXPECT_GT(flooded, static_cast<std::size_t>(kCloseDrainBytes));
        }
    }
}

}  // namespace
