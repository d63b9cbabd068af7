// HostAddress against lookups the test controls: the program is linked with the system's
// host-name and interface lookups wrapped (tests/CMakeLists.txt), so while a FakeHost is
// installed the host's own name resolves to its addresses and the interface list is its
// list; everything else goes to the real lookups.
#include "http/host_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Interface {
    const char* name;
    unsigned flags;
    int family;            // AF_INET, AF_INET6 or AF_PACKET
    const char* address;   // text for AF_INET and AF_INET6; unused for AF_PACKET
};

struct FakeHost {
    std::vector<const char*> named;  // what the host's name resolves to, in order
    std::vector<Interface> interfaces;
};

struct InstalledInterfaces {
    std::vector<ifaddrs> list;
    std::vector<sockaddr_storage> addresses;
    std::vector<std::string> names;
};

const FakeHost* theFake = nullptr;
InstalledInterfaces theInterfaces;

bool IsHostName(const char* node) {
    char name[256] = {};
    return node != nullptr && gethostname(name, sizeof name - 1) == 0 &&
           std::strcmp(node, name) == 0;
}

// Installs `fake` for the scope.
struct FakeHostScope {
    explicit FakeHostScope(const FakeHost& fake) {
        const std::size_t count = fake.interfaces.size();
        theInterfaces.list.assign(count, ifaddrs{});
        theInterfaces.addresses.assign(count, sockaddr_storage{});
        theInterfaces.names.clear();
        for (const Interface& each : fake.interfaces) theInterfaces.names.emplace_back(each.name);
        for (std::size_t i = 0; i < count; ++i) {
            const Interface& each = fake.interfaces[i];
            sockaddr_storage& address = theInterfaces.addresses[i];
            address.ss_family = static_cast<sa_family_t>(each.family);
            if (each.family == AF_INET) {
                inet_pton(AF_INET, each.address, &reinterpret_cast<sockaddr_in&>(address).sin_addr);
            } else if (each.family == AF_INET6) {
                inet_pton(AF_INET6, each.address,
                          &reinterpret_cast<sockaddr_in6&>(address).sin6_addr);
            } else {  // a link-layer entry, as Linux lists one first for every interface
                reinterpret_cast<sockaddr_ll&>(address).sll_ifindex = static_cast<int>(i + 1);
            }
            ifaddrs& entry = theInterfaces.list[i];
            entry.ifa_next = i + 1 < count ? &theInterfaces.list[i + 1] : nullptr;
            entry.ifa_name = theInterfaces.names[i].data();
            entry.ifa_flags = each.flags;
            entry.ifa_addr = reinterpret_cast<sockaddr*>(&address);
        }
        theFake = &fake;
    }
    ~FakeHostScope() { theFake = nullptr; }
};

}  // namespace

extern "C" {
int __real_getaddrinfo(const char*, const char*, const addrinfo*, addrinfo**);
int __real_getifaddrs(ifaddrs**);
void __real_freeifaddrs(ifaddrs*);

// The host's name resolves to the fake's addresses of the asked family, each found by
// the real lookup as a numeric address, so the list is freed by the real freeaddrinfo.
int __wrap_getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                       addrinfo** result) {
    if (theFake == nullptr || !IsHostName(node)) {
        return __real_getaddrinfo(node, service, hints, result);
    }
    addrinfo numeric = hints ? *hints : addrinfo{};
    numeric.ai_flags |= AI_NUMERICHOST;
    addrinfo* first = nullptr;
    addrinfo** next = &first;
    for (const char* address : theFake->named) {
        addrinfo* found = nullptr;
        if (__real_getaddrinfo(address, service, &numeric, &found) != 0) continue;
        *next = found;
        while (*next != nullptr) next = &(*next)->ai_next;
    }
    *result = first;
    return first != nullptr ? 0 : EAI_NONAME;
}

int __wrap_getifaddrs(ifaddrs** list) {
    if (theFake == nullptr) return __real_getifaddrs(list);
    *list = theInterfaces.list.empty() ? nullptr : theInterfaces.list.data();
    return 0;
}

void __wrap_freeifaddrs(ifaddrs* list) {
    if (list != nullptr && !theInterfaces.list.empty() && list == theInterfaces.list.data()) return;
    __real_freeifaddrs(list);
}
}

namespace {

constexpr unsigned kUp = IFF_UP | IFF_RUNNING;
const Interface kLoopback = {"lo", kUp | IFF_LOOPBACK, AF_INET, "127.0.0.1"};

TEST(HostAddress, TheHostNamesFirstAddressUnlessLoopbackThenAnInterfacesThatIsUp) {
    struct Case {
        const char* what;
        FakeHost host;
        const char* expected;
    };
    const Case cases[] = {
        {"the name's address",
         {{"192.0.2.7"}, {kLoopback, {"eth0", kUp, AF_INET, "198.51.100.4"}}},
         "192.0.2.7"},
        {"the first of the name's addresses that is not loopback",
         {{"127.0.1.1", "203.0.113.9", "192.0.2.7"}, {kLoopback}},
         "203.0.113.9"},
        {"an IPv6 address of the name is not an answer",
         {{"2001:db8::5", "192.0.2.7"}, {kLoopback}},
         "192.0.2.7"},
        {"Debian's 127.0.1.1: the interface's IPv4 address, past its other families",
         {{"127.0.1.1"},
          {{"lo", kUp | IFF_LOOPBACK, AF_PACKET, nullptr},
           {"eth0", kUp, AF_PACKET, nullptr},
           kLoopback,
           {"lo", kUp | IFF_LOOPBACK, AF_INET, "192.0.2.99"},  // a service address on lo
           {"eth0", kUp, AF_INET6, "2001:db8::4"},
           {"eth0", kUp, AF_INET, "198.51.100.4"}}},
         "198.51.100.4"},
        {"a name that does not resolve",
         {{}, {kLoopback, {"eth0", kUp, AF_INET, "198.51.100.4"}}},
         "198.51.100.4"},
        {"only interfaces that are down, loopback or loopback-addressed",
         {{"127.0.1.1"},
          {kLoopback,
           {"eth0", IFF_RUNNING, AF_INET, "198.51.100.4"},
           {"dummy0", kUp, AF_INET, "127.0.0.2"},
           {"eth1", kUp, AF_INET6, "2001:db8::4"}}},
         "127.0.0.1"},
        {"no interfaces at all", {{"127.0.1.1"}, {}}, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        FakeHostScope scope(c.host);
        EXPECT_EQ(HostAddress(), c.expected) << c.what;
    }
}

TEST(HostAddress, AlwaysADottedIPv4Address) {
    // The machine's own lookups, whatever they answer.
    const std::string address = HostAddress();
    in_addr parsed{};
    EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
}

}  // namespace
