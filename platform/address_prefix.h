// An IPv4 or IPv6 address or prefix ("203.0.113.5", "203.0.113.0/24", "2001:db8::/48")
// and whether an address lies in it. Addresses are read with inet_pton only; an
// IPv4-mapped IPv6 address (::ffff:a.b.c.d) is the IPv4 address it maps, as a rule and
// as an address matched. Pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>

struct AddressPrefix {
    int family = 0;                // AF_INET or AF_INET6; 0 for none
    unsigned char bytes[16] = {};  // the network address, bits past `bits` zero
    int bits = 0;                  // 0..32 or 0..128
};

enum class PrefixRead {
    Read,
    NoPrefix,     // no address, or BITS out of range
    HostBitsSet,  // ADDRESS has bits set past BITS (203.0.113.5/24): a typing error
    WholeFamily,  // a /0 written as a number (0.0.0.0/0, ::/0): the word must be used
};

// Reads "ADDRESS" (every bit counts), "ADDRESS/BITS" (BITS decimal, at most 32 for IPv4,
// 128 for IPv6, every bit of ADDRESS past BITS zero) or a whole family's word
// ("all-ipv4", "all-ipv6"; only so is a whole family asked for). For HostBitsSet and
// WholeFamily, `out` is the network the text would be; for NoPrefix it is left alone.
PrefixRead ReadAddressPrefix(std::string_view text, AddressPrefix& out);

// ReadAddressPrefix's Read; false for anything else, leaving `out` alone.
bool ParseAddressPrefix(std::string_view text, AddressPrefix& out);

// The word of a whole family's rule: "all-ipv4" (AF_INET), "all-ipv6" (AF_INET6).
std::string_view WholeFamilyText(int family);

// True when `address` (inet_pton's IPv4 or IPv6 text) lies in `prefix`.
bool PrefixContains(const AddressPrefix& prefix, const char* address);

// `text` (inet_pton's IPv4 or IPv6 text) read once into `out`, every bit counting, to be
// matched against many prefixes (PrefixHolds); false, leaving `out` alone, for any other text.
bool ReadAddressToMatch(const char* text, AddressPrefix& out);

// True when `address` (as ReadAddressToMatch reads it) lies in `prefix`: the prefix's whole
// bytes compared, then its last bits under a mask; no work that grows with the bits.
bool PrefixHolds(const AddressPrefix& prefix, const AddressPrefix& address);

// The prefix as text: the address alone when every bit counts, its family's word when
// none does, else "ADDRESS/BITS". Two texts of one prefix give the same text.
std::string PrefixText(const AddressPrefix& prefix);

bool SamePrefix(const AddressPrefix& a, const AddressPrefix& b);
