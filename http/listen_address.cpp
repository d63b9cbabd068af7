#include "http/listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

bool ListenAddressFromText(const char* text, std::uint16_t port, ListenAddress& out) {
    ListenAddress result;
    if (text[0] == '\0' || std::strchr(text, ':') == nullptr) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(result.address);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        if (text[0] == '\0') v4.sin_addr.s_addr = htonl(INADDR_ANY);
        else if (inet_pton(AF_INET, text, &v4.sin_addr) != 1) return false;
        result.length = sizeof v4;
    } else {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(result.address);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        if (inet_pton(AF_INET6, text, &v6.sin6_addr) != 1) return false;
        result.length = sizeof v6;
    }
    out = result;
    return true;
}
