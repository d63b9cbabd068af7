/*
 * Turns socket addresses into text and text into socket addresses, giving each address one
 * spelling. CanonicalAddressText chains the two directions: SocketAddressFromText parses, then
 * AddressText writes the result back, which is where an IPv4-mapped address becomes dotted. Text
 * that cannot be produced ends in Unknown, so the buffer holds a terminated string even on
 * failure.
 */
#include "platform/address_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace {

// Dotted decimal written by hand: inet_ntop goes through the printf machinery, which
// cost more than the rest of reading a request. Same bytes as inet_ntop.
void FormatIPv4(const unsigned char* octets, char (&out)[kAddressTextSize]) {
    char* next = out;
    for (int i = 0; i < 4; ++i) {
        const unsigned value = octets[i];
        if (value >= 100) *next++ = static_cast<char>('0' + value / 100);
        // Tests the whole value, not the digit, so an inner zero is kept: 105 gives '1', '0', '5',
        // while 7 gives just '7'.
        if (value >= 10) *next++ = static_cast<char>('0' + value / 10 % 10);
        *next++ = static_cast<char>('0' + value % 10);
        *next++ = i < 3 ? '.' : '\0';
    }
}

bool Unknown(char (&out)[kAddressTextSize]) {
    std::memcpy(out, "0.0.0.0", sizeof "0.0.0.0");
    return false;
}

}  // namespace

bool AddressText(const sockaddr* address, char (&out)[kAddressTextSize]) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        // Network order: the first octet first.
        FormatIPv4(reinterpret_cast<const unsigned char*>(&v4->sin_addr.s_addr), out);
        return true;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            // The mapped IPv4 address is the last four of the sixteen bytes.
            FormatIPv4(v6->sin6_addr.s6_addr + 12, out);
            return true;
        }
        if (inet_ntop(AF_INET6, &v6->sin6_addr, out, kAddressTextSize) != nullptr) return true;
    }
    return Unknown(out);
}

bool CanonicalAddressText(const char* text, char (&out)[kAddressTextSize]) {
    sockaddr_storage address;
    socklen_t length;
    // `address` and `length` are set only on success, so nothing may read them before this check.
    if (!SocketAddressFromText(text, 0, address, length)) return Unknown(out);
    return AddressText(reinterpret_cast<const sockaddr*>(&address), out);
}

bool SocketAddressFromText(const char* text, std::uint16_t port, sockaddr_storage& out,
                           socklen_t& length) {
    sockaddr_storage address{};
    // Both pointers view the same storage, which is why it is zeroed again before the IPv6
    // attempt.
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (address = {}; inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        return false;
    }
    out = address;
    return true;
}
