// The socket calls over real socket pairs and a loopback connection: bytes on the wire,
// a vanished peer, and what a wait or a byte count reports.
#include "platform/socket_io.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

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

TEST(ShutdownAndClose, PeerSeesTheEndAndTheDescriptorIsGone) {
    SocketPair pair;
    ASSERT_EQ(write(pair.client, "unread", 6), 6);
    const int fd = pair.server;
    ShutdownAndClose(fd);
    pair.server = -1;
    EXPECT_EQ(ReadAll(pair.client, 5), "");
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST(PeerAddress, LoopbackPeerAndTheFallbacks) {
    char out[kAddressTextSize];
    {
        LoopbackConnection tcp;
        ASSERT_GE(tcp.accepted, 0);
        std::memset(out, 'X', sizeof out);
        PeerAddress(tcp.accepted, out);
        EXPECT_STREQ(out, "127.0.0.1");
    }

    SocketPair pair;
    std::memset(out, 'X', sizeof out);
    PeerAddress(pair.server, out);  // not IPv4
    EXPECT_STREQ(out, "0.0.0.0");
    std::memset(out, 'X', sizeof out);
    PeerAddress(100000, out);
    EXPECT_STREQ(out, "0.0.0.0");
}

TEST(SocketLibraryDescription, NamesTheSystemOnce) {
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    const std::string expected =
        std::string(system.sysname) + " " + system.release + " (POSIX sockets, IPv4/TCP)";
    const char* first = SocketLibraryDescription();
    EXPECT_EQ(first, expected);
    EXPECT_EQ(SocketLibraryDescription(), first);
}

}  // namespace
