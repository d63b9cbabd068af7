// Arbitrary texts through ParseAddressPrefix, and a second address through
// PrefixContains. The oracle reads addresses with inet_pton, as the rule says, and
// works out the rest from the rule: a prefix read is its address with the bits past its
// length clear; an IPv4-mapped IPv6 address is the IPv4 address it maps, the mapping
// taking 96 of the bits; a whole family is its word's; its text reads back as the same
// prefix; an address lies in it exactly when its first `bits` bits are the prefix's.

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_entries.h"
#include "fuzz/fuzz_support.h"
#include "platform/address_prefix.h"

namespace {

struct Address {
    int family = 0;
    unsigned char bytes[16] = {};
};

// inet_pton's reading, with a mapped address taken as its IPv4 address.
Address Read(const std::string& text, bool& mapped) {
    Address a;
    mapped = false;
    if (inet_pton(AF_INET, text.c_str(), a.bytes) == 1) {
        a.family = AF_INET;
    } else if (inet_pton(AF_INET6, text.c_str(), a.bytes) == 1) {
        a.family = AF_INET6;
        static const unsigned char kHead[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(a.bytes, kHead, 12) == 0) {
            mapped = true;
            a.family = AF_INET;
            std::memmove(a.bytes, a.bytes + 12, 4);
            std::memset(a.bytes + 4, 0, 12);
        }
    }
    return a;
}

bool Bit(const unsigned char* bytes, int n) { return (bytes[n / 8] >> (7 - n % 8)) & 1; }

bool FirstBitsAgree(const unsigned char* a, const unsigned char* b, int bits) {
    for (int n = 0; n < bits; ++n) {
        if (Bit(a, n) != Bit(b, n)) return false;
    }
    return true;
}

}  // namespace

std::string FuzzAddressPrefix(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\n');
    const std::string text(input.substr(0, cut));
    const std::string other(cut == std::string_view::npos ? "" : input.substr(cut + 1));
    const std::string shown = " for '" + fuzzsupport::Visible(text) + "'";

    AddressPrefix prefix;
    prefix.bits = -7;  // left alone when the text is refused
    if (!ParseAddressPrefix(text, prefix)) {
        if (prefix.bits != -7) return "a refused text changed the prefix" + shown;
        // A plain address that inet_pton reads is always a rule.
        bool mapped = false;
        if (text.find('\0') == std::string::npos && text.find('/') == std::string::npos &&
            Read(text, mapped).family != 0) {
            return "an address was refused" + shown;
        }
        return {};
    }
    // A whole family is asked for by its word only, and holds every address of it.
    if (text == "all-ipv4" || text == "all-ipv6") {
        const int family = text == "all-ipv4" ? AF_INET : AF_INET6;
        if (prefix.family != family || prefix.bits != 0) return "the word is not its family" + shown;
        AddressPrefix again;
        if (!ParseAddressPrefix(PrefixText(prefix), again) || !SamePrefix(again, prefix)) {
            return "its text '" + PrefixText(prefix) + "' does not read back" + shown;
        }
        bool otherMapped = false;
        const bool inside = Read(other, otherMapped).family == family;
        if (other.find('\0') == std::string::npos && PrefixContains(prefix, other.c_str()) != inside) {
            return "'" + fuzzsupport::Visible(other) + "' against " + text + " was told wrong";
        }
        return {};
    }
    const std::size_t slash = text.find('/');
    bool mapped = false;
    const Address address = Read(text.substr(0, slash), mapped);
    if (address.family == 0) return "a text inet_pton does not read was taken" + shown;
    if (prefix.family != address.family) return "the family is not the address's" + shown;
    const int full = address.family == AF_INET ? 32 : 128;
    int written = full + (mapped ? 96 : 0);
    if (slash != std::string::npos) written = std::stoi(text.substr(slash + 1));
    if (prefix.bits != written - (mapped ? 96 : 0) || prefix.bits < 0 || prefix.bits > full) {
        return "the prefix has " + std::to_string(prefix.bits) + " bits" + shown;
    }
    if (!FirstBitsAgree(prefix.bytes, address.bytes, prefix.bits)) {
        return "the network is not the address's first bits" + shown;
    }
    for (int n = prefix.bits; n < 128; ++n) {
        if (Bit(prefix.bytes, n)) return "a bit past the prefix is set" + shown;
    }
    AddressPrefix again;
    if (!ParseAddressPrefix(PrefixText(prefix), again) || !SamePrefix(again, prefix)) {
        return "its text '" + PrefixText(prefix) + "' does not read back" + shown;
    }
    if (!PrefixContains(prefix, text.substr(0, slash).c_str())) {
        return "the prefix does not hold its own address" + shown;
    }
    bool otherMapped = false;
    const Address candidate = Read(other, otherMapped);
    const bool inside = candidate.family == prefix.family &&
                        FirstBitsAgree(candidate.bytes, prefix.bytes, prefix.bits);
    if (other.find('\0') == std::string::npos && PrefixContains(prefix, other.c_str()) != inside) {
        return "'" + fuzzsupport::Visible(other) + (inside ? "' lies in " : "' lies outside ") +
               PrefixText(prefix) + " but was not said to";
    }
    return {};
}
