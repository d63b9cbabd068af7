/*
 * Turns the configured bind text into a socket address to listen on, and such an address back into
 * the host part of a URL.
 */
#include "http/listen_address.h"

#include <netinet/in.h>

#include <cstring>

#include "platform/address_text.h"

bool ListenAddressFromText(const char* text, std::uint16_t port, ListenAddress& out) {
    if (text[0] != '\0') return SocketAddressFromText(text, port, out.address, out.length);
    // Zeroed whole, sin_zero included: ListenOn compares addresses byte by byte over `length`, so
    // stray bytes would make an unchanged address look new and reopen the socket.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(port);
    out = ListenAddress{};
    std::memcpy(&out.address, &any, sizeof any);
    out.length = sizeof any;
    return true;
}

std::string BoundUrlHost(const ListenAddress& address) {
    const auto* any = reinterpret_cast<const sockaddr*>(&address.address);
    if (any->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(any);
        if (v4->sin_addr.s_addr == htonl(INADDR_ANY)) return {};
    } else if (any->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(any);
        // ::ffff:0.0.0.0 is how an IPv6 socket says 0.0.0.0: Linux listens on every
        // IPv4 address with it (and on no IPv6 one).
        if (IN6_IS_ADDR_UNSPECIFIED(&v6->sin6_addr)) return {};
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr32[3] == 0) return {};
    }
    char text[kAddressTextSize];
    if (!AddressText(any, text)) return {};
    const std::string host = text;
    // Only IPv6 text has colons; brackets keep them apart from the colon before a port.
    return host.find(':') == std::string::npos ? host : "[" + host + "]";
}
