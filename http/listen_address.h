// The address the room listens on, from the "Server" BindAddress text: empty for every
// IPv4 address (0.0.0.0), otherwise a dotted IPv4 address or an IPv6 address in its text
// form. Names are not looked up. Used by PlanStart on the control thread.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

struct ListenAddress {
    sockaddr_storage address{};  // an AF_INET or AF_INET6 address with the port set
    socklen_t length = 0;
};

// The address for `text` and `port` into `out`; false, leaving `out` alone, when `text`
// is neither empty nor an address (SocketAddressFromText).
bool ListenAddressFromText(const char* text, std::uint16_t port, ListenAddress& out);

// The host part of the room's URL when it listens on one address only: "127.0.0.1",
// "[::1]"; empty when it listens on every address (0.0.0.0, ::, ::ffff:0.0.0.0), where
// the host's own address is looked up instead.
std::string BoundUrlHost(const ListenAddress& address);
