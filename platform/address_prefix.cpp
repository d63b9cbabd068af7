#include "platform/address_prefix.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

namespace {

constexpr unsigned char kMappedHead[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

// `text` (zero-terminated, at most 45 bytes) as an address into `out`: IPv4 stays IPv4,
// an IPv4-mapped IPv6 address becomes its IPv4 address; `mappedBits` says how many of
// the 128 bits the mapping took off (96), 0 otherwise.
bool ReadAddress(const char* text, AddressPrefix& out, int& mappedBits) {
    mappedBits = 0;
    unsigned char bytes[16] = {};
    if (inet_pton(AF_INET, text, bytes) == 1) {
        out.family = AF_INET;
        std::memcpy(out.bytes, bytes, 4);
        // IPv4 fills 4 of the 16 bytes; the rest must be zero because comparisons cover all 16.
        std::memset(out.bytes + 4, 0, 12);
        return true;
    }
    if (inet_pton(AF_INET6, text, bytes) != 1) return false;
    if (std::memcmp(bytes, kMappedHead, sizeof kMappedHead) == 0) {
        out.family = AF_INET;
        std::memcpy(out.bytes, bytes + 12, 4);
        std::memset(out.bytes + 4, 0, 12);
        mappedBits = 96;
        return true;
    }
    out.family = AF_INET6;
    std::memcpy(out.bytes, bytes, 16);
    return true;
}

int FullBits(int family) { return family == AF_INET ? 32 : 128; }

void ClearPast(AddressPrefix& prefix) {
    for (int bit = prefix.bits; bit < 128; ++bit)
        prefix.bytes[bit / 8] &= static_cast<unsigned char>(~(0x80u >> (bit % 8)));
}

}  // namespace

PrefixRead ReadAddressPrefix(std::string_view text, AddressPrefix& out) {
    for (const int family : {AF_INET, AF_INET6}) {
        if (text != WholeFamilyText(family)) continue;
        out = AddressPrefix{family, {}, 0};
        return PrefixRead::Read;
    }
    const std::size_t slash = text.find('/');
    const std::string_view address = text.substr(0, slash);
    if (address.empty() || address.size() >= INET6_ADDRSTRLEN) return PrefixRead::NoPrefix;
    char zeroEnded[INET6_ADDRSTRLEN];
    std::memcpy(zeroEnded, address.data(), address.size());
    zeroEnded[address.size()] = '\0';
    AddressPrefix read;
    int mappedBits = 0;
    if (!ReadAddress(zeroEnded, read, mappedBits)) return PrefixRead::NoPrefix;
    int bits = FullBits(read.family) + mappedBits;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        if (digits.empty() || digits.size() > 3) return PrefixRead::NoPrefix;
        bits = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return PrefixRead::NoPrefix;
            bits = bits * 10 + (c - '0');
        }
        if (bits > FullBits(read.family) + mappedBits) return PrefixRead::NoPrefix;
    }
    // A mapped prefix shorter than its mapping reaches past IPv4: no rule of ours.
    if (mappedBits != 0 && bits < mappedBits) return PrefixRead::NoPrefix;
    read.bits = bits - mappedBits;
    const AddressPrefix given = read;
    ClearPast(read);
    out = read;
    if (!SamePrefix(given, read)) return PrefixRead::HostBitsSet;
    return read.bits == 0 ? PrefixRead::WholeFamily : PrefixRead::Read;
}

bool ParseAddressPrefix(std::string_view text, AddressPrefix& out) {
    AddressPrefix read;
    if (ReadAddressPrefix(text, read) != PrefixRead::Read) return false;
    out = read;
    return true;
}

std::string_view WholeFamilyText(int family) {
    return family == AF_INET ? "all-ipv4" : family == AF_INET6 ? "all-ipv6" : "";
}

bool PrefixContains(const AddressPrefix& prefix, const char* address) {
    AddressPrefix read;
    return ReadAddressToMatch(address, read) && PrefixHolds(prefix, read);
}

bool ReadAddressToMatch(const char* text, AddressPrefix& out) {
    if (text == nullptr || std::strlen(text) >= INET6_ADDRSTRLEN) return false;
    AddressPrefix read;
    int mappedBits = 0;
    if (!ReadAddress(text, read, mappedBits)) return false;
    read.bits = FullBits(read.family);
    out = read;
    return true;
}

bool PrefixHolds(const AddressPrefix& prefix, const AddressPrefix& address) {
    if (prefix.family == 0 || address.family != prefix.family) return false;
    const int whole = prefix.bits / 8;
    const int rest = prefix.bits % 8;
    if (std::memcmp(prefix.bytes, address.bytes, static_cast<std::size_t>(whole)) != 0)
        return false;
    if (rest == 0) return true;
    const auto mask = static_cast<unsigned char>(0xFFu << (8 - rest));
    return (address.bytes[whole] & mask) == prefix.bytes[whole];
}

std::string PrefixText(const AddressPrefix& prefix) {
    if (prefix.family == 0) return {};
    if (prefix.bits == 0) return std::string(WholeFamilyText(prefix.family));
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(prefix.family, prefix.bytes, text, sizeof text);
    std::string result = text;
    if (prefix.bits != FullBits(prefix.family)) result += "/" + std::to_string(prefix.bits);
    return result;
}

bool SamePrefix(const AddressPrefix& a, const AddressPrefix& b) {
    return a.family == b.family && a.bits == b.bits &&
           std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}
