#include "platform/connection_accept.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/test_support.h"

namespace {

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

}  // namespace
