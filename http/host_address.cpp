// getaddrinfo and inet_ntop instead of the non-reentrant gethostbyname and inet_ntoa.
// Debian maps the host's own name to 127.0.1.1, which no other machine can use, so a
// loopback-only answer falls back to the address of an interface that is up.
#include "http/host_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <new>

namespace {

bool IsLoopback(const in_addr& address) {
    return (ntohl(address.s_addr) >> 24) == 127;
}

bool ToText(const in_addr& address, std::string& out) {
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) return false;
    out = text;
    return true;
}

bool FromHostName(std::string& out) {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0) return false;
    bool ok = false;
    for (addrinfo* each = found; each != nullptr && !ok; each = each->ai_next) {
        if (each->ai_family != AF_INET || each->ai_addr == nullptr) continue;
        const in_addr& address = reinterpret_cast<const sockaddr_in*>(each->ai_addr)->sin_addr;
        if (!IsLoopback(address)) ok = ToText(address, out);
    }
    freeaddrinfo(found);
    return ok;
}

bool FromInterfaces(std::string& out) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool ok = false;
    for (ifaddrs* each = list; each != nullptr && !ok; each = each->ifa_next) {
        if (each->ifa_addr == nullptr || each->ifa_addr->sa_family != AF_INET) continue;
        if ((each->ifa_flags & IFF_UP) == 0 || (each->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const in_addr& address = reinterpret_cast<const sockaddr_in*>(each->ifa_addr)->sin_addr;
        if (!IsLoopback(address)) ok = ToText(address, out);
    }
    freeifaddrs(list);
    return ok;
}

}  // namespace

std::string HostAddress() {
    try {
        std::string address;
        if (FromHostName(address) || FromInterfaces(address)) return address;
    } catch (const std::bad_alloc&) {
        // Too short to allocate: the fallback below fits in the string itself.
    }
    return "127.0.0.1";
}
