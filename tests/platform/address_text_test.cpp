// The address texts of the records: every text form of one address gives one text, IPv6
// peers as inet_ntop writes them, IPv4 peers of an IPv6 socket as dotted IPv4.
#include "platform/address_text.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/connection_accept.h"

namespace {

TEST(CanonicalAddressText, OneTextPerAddressAndNothingElse) {
    struct Case {
        const char* text;
        const char* expected;  // nullptr: not an address
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"203.0.113.9", "203.0.113.9"},
        {"255.255.255.255", "255.255.255.255"},
        {"::1", "::1"},
        {"0:0:0:0:0:0:0:1", "::1"},
        {"2001:DB8:0:0:0:0:0:5", "2001:db8::5"},
        {"::ffff:192.0.2.1", "192.0.2.1"},
        {"::FFFF:127.0.0.1", "127.0.0.1"},
        {"0000:0000:0000:0000:0000:ffff:255.255.255.255", "255.255.255.255"},  // 45 bytes
        {"::ffff:0:192.0.2.1", "::ffff:0:c000:201"},  // IPv4-translated, not mapped
        {"", nullptr},
        {"1.2.3", nullptr},
        {"1.2.3.256", nullptr},
        {"01.2.3.4", nullptr},
        {" 1.2.3.4", nullptr},
        {"1.2.3.4 ", nullptr},
        {"fe80::1%lo", nullptr},
        {"[::1]", nullptr},
        {"localhost", nullptr},
        {"unknown", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char out[kAddressTextSize];
        // The fill makes sure that the text and its terminating zero come from the call, not from
        // whatever the stack held.
        std::memset(out, 'X', sizeof out);
        EXPECT_EQ(CanonicalAddressText(c.text, out), c.expected != nullptr);
        EXPECT_STREQ(out, c.expected != nullptr ? c.expected : "0.0.0.0");
    }
}

// An IPv6 listener that also takes IPv4: its peers are ::1 and ::ffff:127.0.0.1.
TEST(PeerAddress, PeersOfAnIPv6Listener) {
    const int listener = socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    const int off = 0;
    ASSERT_EQ(setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off), 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    // The text the server side shows for a client bound to `from`.
    const auto peerOf = [&](int family, const char* from) {
        const int client = socket(family, SOCK_STREAM, 0);
        sockaddr_storage source{};
        sockaddr_storage target{};
        if (family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&source);
            v4->sin_family = AF_INET;
            inet_pton(AF_INET, from, &v4->sin_addr);
            auto* to = reinterpret_cast<sockaddr_in*>(&target);
            to->sin_family = AF_INET;
            to->sin_port = address.sin6_port;
            to->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&source);
            v6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, from, &v6->sin6_addr);
            auto* to = reinterpret_cast<sockaddr_in6*>(&target);
            to->sin6_family = AF_INET6;
            to->sin6_port = address.sin6_port;
            to->sin6_addr = in6addr_loopback;
        }
        const socklen_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        std::string text = "(no connection)";
        if (bind(client, reinterpret_cast<sockaddr*>(&source), size) == 0 &&
            connect(client, reinterpret_cast<sockaddr*>(&target), size) == 0) {
            char out[kAddressTextSize];
            std::memset(out, 'X', sizeof out);
            const int accepted = AcceptConnection(listener, out);
            text = out;
            close(accepted);
        }
        close(client);
        return text;
    };
    EXPECT_EQ(peerOf(AF_INET6, "::1"), "::1");
    EXPECT_EQ(peerOf(AF_INET, "127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(peerOf(AF_INET, "127.0.0.2"), "127.0.0.2");
    close(listener);
}

}  // namespace
