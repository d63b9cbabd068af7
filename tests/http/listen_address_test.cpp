/*
 * Checks ListenAddressFromText, which turns address text and a port into a ListenAddress.
 * Described turns the result back into one string of family, address and port, so a single
 * comparison covers the stored fields. One test walks through texts that are accepted, the other
 * through texts that are refused.
 */
#include "http/listen_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

namespace {

// The address text of a parsed ListenAddress, with its family and port, as inet_ntop
// writes it back; "" for a family that is neither.
std::string Described(const ListenAddress& a) {
    char text[INET6_ADDRSTRLEN] = "";
    if (a.address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a.address);
        // A wrong length shows up as a failed comparison even when the address itself is right.
        if (a.length != sizeof v4) return "bad length";
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        // The port is stored in network order, so 8080 reads back as 8080 only if it was converted
        // when stored.
        return "4 " + std::string(text) + " " + std::to_string(ntohs(v4.sin_port));
    }
    if (a.address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a.address);
        if (a.length != sizeof v6) return "bad length";
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        return "6 " + std::string(text) + " " + std::to_string(ntohs(v6.sin6_port));
    }
    return "";
}

TEST(ListenAddress, TheValuesThatAreAddresses) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", "4 0.0.0.0 8080"},  // absent or empty: every IPv4 address, as before
        {"127.0.0.1", "4 127.0.0.1 8080"},
        {"0.0.0.0", "4 0.0.0.0 8080"},
        {"192.0.2.254", "4 192.0.2.254 8080"},
        {"::1", "6 ::1 8080"},
        {"::", "6 :: 8080"},
        {"2001:db8::8:800:200c:417a", "6 2001:db8::8:800:200c:417a 8080"},
        {"::ffff:127.0.0.1", "6 ::ffff:127.0.0.1 8080"},
    };
    for (const auto& c : cases) {
        ListenAddress out;
        EXPECT_TRUE(ListenAddressFromText(c.text, 8080, out)) << c.text;
        EXPECT_EQ(Described(out), c.expected) << c.text;
    }
}

TEST(ListenAddress, EverythingElseIsRefusedAndLeavesTheResultAlone) {
    // The forms 127.1 and 0x7f.0.0.1 are ones inet_aton takes, so a parser built on it would fail
    // here.
    for (const char* text :
         {"localhost", "kestavor.example", "127.1", "0x7f.0.0.1", "127.0.0.256", "127.0.0.1.",
          "1.2.3.4:80", "[::1]", "::1%lo", "fe80::1%eth0", ":::", "1::2::3", "12345::", " ",
          "127.0.0.1 ", " ::1", "*", "any", "\x83T"}) {
        ListenAddress out;
        // Address and port both differ from what the refused call is given, so a partial write to
        // out would show.
        ASSERT_TRUE(ListenAddressFromText("127.0.0.7", 9, out));
        EXPECT_FALSE(ListenAddressFromText(text, 8080, out)) << text;
        EXPECT_EQ(Described(out), "4 127.0.0.7 9") << text;
    }
}

}  // namespace
