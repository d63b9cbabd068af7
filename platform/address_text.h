// The text by which the records name an IP address: the participant's address of an Entry
// record and the server's own addresses. Pure functions over the socket library's address
// forms, safe on any thread.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

// Room for the longest text of an IPv4 or IPv6 address and its zero byte (INET6_ADDRSTRLEN).
inline constexpr std::size_t kAddressTextSize = 46;

// `address` (AF_INET or AF_INET6; its size is its family's) as text: IPv4 in dotted
// decimal, IPv6 as inet_ntop writes it ("::1", "2001:db8::5"), and an IPv4-mapped IPv6
// address (::ffff:a.b.c.d, what an IPv6 socket shows for an IPv4 peer) as its dotted IPv4.
// Any other family: false, with "0.0.0.0".
bool AddressText(const sockaddr* address, char (&out)[kAddressTextSize]);

// An address given as text (inet_pton's IPv4 or IPv6 forms, nothing else) in the form
// above, so that two texts of one address compare equal: "::ffff:127.0.0.1" and
// "127.0.0.1", "0:0:0:0:0:0:0:1" and "::1". False, with "0.0.0.0", for any other text.
bool CanonicalAddressText(const char* text, char (&out)[kAddressTextSize]);

// `text` in inet_pton's IPv4 or IPv6 form (nothing else) as a socket address on `port`,
// into `out` with its size in `length`; false for any other text, leaving both alone.
bool SocketAddressFromText(const char* text, std::uint16_t port, sockaddr_storage& out,
                           socklen_t& length);
