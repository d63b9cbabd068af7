#include "platform/address_prefix.h"

#include <gtest/gtest.h>

namespace {

TEST(AddressPrefix, ContainsByFamilyAndBits) {
    struct Case {
        const char* rule;
        const char* address;
        bool contains;
    } cases[] = {
        {"203.0.113.0/24", "203.0.113.0", true},
        {"203.0.113.0/24", "203.0.113.255", true},
        {"203.0.113.0/24", "203.0.114.1", false},
        {"203.0.113.5", "203.0.113.5", true},
        {"203.0.113.5", "203.0.113.6", false},
        {"203.0.113.5/32", "203.0.113.5", true},
        {"10.0.0.0/9", "10.127.255.255", true},     // a boundary inside a byte
        {"10.0.0.0/9", "10.128.0.0", false},
        {"all-ipv4", "198.51.100.1", true},
        {"all-ipv4", "2001:db8::1", false},         // IPv4 rules never match IPv6
        {"203.0.113.0/24", "::ffff:203.0.113.9", true},  // a mapped peer is its IPv4
        {"::ffff:203.0.113.0/120", "203.0.113.9", true}, // and so is a mapped rule
        {"::ffff:203.0.113.0/120", "203.0.112.9", false},
        {"2001:db8::/48", "2001:db8:0:ffff::1", true},
        {"2001:db8::/48", "2001:db8:1::1", false},
        {"2001:db8::/33", "2001:db8:7fff::", true},
        {"2001:db8::/33", "2001:db8:8000::", false},
        {"2001:DB8::5", "2001:0db8:0:0:0:0:0:5", true},
        {"all-ipv6", "::1", true},
        {"all-ipv6", "127.0.0.1", false},
        {"2001:db8::/32", "not an address", false},
        {"2001:db8::/32", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " " + c.address);
        AddressPrefix prefix;
        ASSERT_TRUE(ParseAddressPrefix(c.rule, prefix));
        EXPECT_EQ(PrefixContains(prefix, c.address), c.contains);
    }
}

TEST(AddressPrefix, ReadsOnlyAddressesAndBitsInRange) {
    // A mapped rule needs at least 96 bits: /95 would leave 95 - 96 = -1 bits for IPv4.
    const char* refused[] = {"",          "/24",          "203.0.113.0/",   "203.0.113.0/33",
                             "203.0.113.0/-1", "203.0.113.0/+8", "203.0.113.0/2x", "203.0.113.0/0024",
                             "2001:db8::/129", "203.0.113",    "1.2.3.4 ",       " 1.2.3.4",
                             "host.example",   "::ffff:1.2.3.4/95", "1.2.3.4/8/8", "0x7f.0.0.1"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        AddressPrefix prefix;
        // A marker: a parser that stored 33 from "/33" before refusing it would overwrite the 7.
        prefix.bits = 7;
        EXPECT_FALSE(ParseAddressPrefix(text, prefix));
        EXPECT_EQ(prefix.bits, 7);  // left alone
    }
}

// Bits set past the prefix are a typing error, not a rule: the text names the network it
// would be. A whole family is asked for by its word only, never by a number.
TEST(AddressPrefix, HostBitsAndWholeFamiliesAreNoRuleButNameTheirNetwork) {
    struct Case {
        const char* given;
        PrefixRead read;
        const char* network;
    } cases[] = {
        {"1.2.3.4/0", PrefixRead::HostBitsSet, "all-ipv4"},
        {"203.0.113.5/24", PrefixRead::HostBitsSet, "203.0.113.0/24"},
        {"10.128.0.0/8", PrefixRead::HostBitsSet, "10.0.0.0/8"},
        {"2001:db8::1/48", PrefixRead::HostBitsSet, "2001:db8::/48"},
        {"::1/0", PrefixRead::HostBitsSet, "all-ipv6"},
        {"::ffff:203.0.113.5/120", PrefixRead::HostBitsSet, "203.0.113.0/24"},
        {"0.0.0.0/0", PrefixRead::WholeFamily, "all-ipv4"},
        {"::ffff:0.0.0.0/96", PrefixRead::WholeFamily, "all-ipv4"},
        {"::/0", PrefixRead::WholeFamily, "all-ipv6"},
        {"all-ipv4", PrefixRead::Read, "all-ipv4"},
        {"all-ipv6", PrefixRead::Read, "all-ipv6"},
        {"10.0.0.0/8", PrefixRead::Read, "10.0.0.0/8"},
        {"ALL-IPV4", PrefixRead::NoPrefix, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        AddressPrefix prefix;
        EXPECT_EQ(ReadAddressPrefix(c.given, prefix), c.read);
        EXPECT_EQ(PrefixText(prefix), c.network);
        AddressPrefix strict;
        EXPECT_EQ(ParseAddressPrefix(c.given, strict), c.read == PrefixRead::Read);
    }
}

TEST(AddressPrefix, OnePrefixHasOneText) {
    struct Case {
        const char* given;
        const char* text;
    } cases[] = {
        {"203.0.113.0/24", "203.0.113.0/24"}, {"203.0.113.5", "203.0.113.5"},
        {"203.0.113.5/32", "203.0.113.5"},    {"::ffff:203.0.113.5", "203.0.113.5"},
        {"::ffff:203.0.113.0/120", "203.0.113.0/24"}, {"2001:0DB8:0::/48", "2001:db8::/48"},
        {"0:0:0:0:0:0:0:1", "::1"},           {"all-ipv4", "all-ipv4"}, {"all-ipv6", "all-ipv6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        AddressPrefix prefix;
        ASSERT_TRUE(ParseAddressPrefix(c.given, prefix));
        EXPECT_EQ(PrefixText(prefix), c.text);
        AddressPrefix again;
        ASSERT_TRUE(ParseAddressPrefix(PrefixText(prefix), again));
        EXPECT_TRUE(SamePrefix(prefix, again));
    }
    EXPECT_EQ(PrefixText(AddressPrefix{}), "");  // no prefix, no text
}

}  // namespace
