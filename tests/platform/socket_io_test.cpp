// The socket calls over real socket pairs and a loopback connection: bytes on the wire,
// a vanished peer, and what a wait or a byte count reports.
#include "platform/connection_accept.h"
#include "platform/connection_close.h"
#include "platform/poll_span.h"
#include "platform/send_bound.h"
#include "platform/socket_library.h"
#include "platform/socket_receive.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace {

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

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

// The wait's arithmetic at a fixed clock: never a poll that ends before the deadline,
// a timed-out poll ends the wait only when it reached the deadline, and a deadline
// beyond what one poll() can take is waited for in several.
TEST(WaitReadable, EachPollReachesTheDeadlineAndNoFurther) {
    using std::chrono::milliseconds;
    using std::chrono::nanoseconds;
    const auto now = std::chrono::steady_clock::now();
    const milliseconds mostMs{INT_MAX};
    struct Case {
        const char* name;
        std::chrono::steady_clock::duration left;
        int milliseconds;
        bool reachesDeadline;
    } cases[] = {
        {"long past", -std::chrono::hours(1), 0, true},
        {"just past", -nanoseconds(1), 0, true},
        {"now", nanoseconds(0), 0, true},
        {"a nanosecond", nanoseconds(1), 1, true},
        {"a millisecond", milliseconds(1), 1, true},
        {"just over a millisecond", milliseconds(1) + nanoseconds(1), 2, true},
        {"a minute", std::chrono::minutes(1), 60000, true},
        {"the longest poll", mostMs, INT_MAX, true},
        {"just beyond it", mostMs + nanoseconds(1), INT_MAX, false},
        {"Timeout=INT_MAX", std::chrono::seconds(INT_MAX), INT_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PollSpan span = PollSpanUntil(now + c.left, now);
        EXPECT_EQ(span.milliseconds, c.milliseconds);
        EXPECT_EQ(span.reachesDeadline, c.reachesDeadline);
    }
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

// A client that sends its whole request and resets the connection before the worker gets
// to it still has its address: the accept gives it where getpeername would fail.
TEST(AcceptConnection, GivesThePeersAddressEvenOfAResetConnection) {
    const char* const sources[] = {"127.0.0.1", "127.1.2.3", "127.10.99.100", "127.255.0.9",
                                   "127.200.50.255", "127.0.100.0", "127.255.255.254"};
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    for (const bool reset : {false, true}) {
        for (const char* source : sources) {
            SCOPED_TRACE(std::string(source) + (reset ? " reset" : ""));
            const int client = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ASSERT_EQ(inet_pton(AF_INET, source, &from.sin_addr), 1);
            ASSERT_EQ(bind(client, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
            ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            SendText(client, "GET / HTTP/1.0\r\n\r\n");
            if (reset) {
                const linger abort{1, 0};
                ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
                close(client);
            }
            pollfd ready{listener, POLLIN, 0};
            ASSERT_EQ(poll(&ready, 1, 5000), 1);
            char out[kAddressTextSize];
            std::memset(out, 'X', sizeof out);
            const int accepted = AcceptConnection(listener, out);
            ASSERT_GE(accepted, 0) << std::strerror(errno);
            char expected[INET_ADDRSTRLEN];
            ASSERT_NE(inet_ntop(AF_INET, &from.sin_addr, expected, sizeof expected), nullptr);
            EXPECT_STREQ(out, expected);
            EXPECT_EQ(fcntl(accepted, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
            close(accepted);
            if (!reset) close(client);
        }
    }
    close(listener);
}

// A peer that is no IP address is no connection to serve.
TEST(AcceptConnection, ClosesAConnectionWithoutAnAddress) {
    TempDir dir;
    const std::string path = dir.File("listening.sock");
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    const int client = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    char out[kAddressTextSize];
    errno = 0;
    EXPECT_EQ(AcceptConnection(listener, out), -1);
    EXPECT_EQ(errno, ECONNABORTED);
    char byte;
    EXPECT_EQ(recv(client, &byte, 1, 0), 0);  // closed by the server at once
    close(client);
    close(listener);
}

TEST(SocketLibraryDescription, NamesTheSystemOnce) {
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    const std::string expected =
        std::string(system.sysname) + " " + system.release +
        " (POSIX sockets, TCP over IPv4 and IPv6)";
    const char* first = SocketLibraryDescription();
    EXPECT_EQ(first, expected);
    EXPECT_EQ(SocketLibraryDescription(), first);
}

}  // namespace
