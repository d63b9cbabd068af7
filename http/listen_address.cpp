#include "http/listen_address.h"

#include <netinet/in.h>

#include <cstring>

#include "platform/address_text.h"

bool ListenAddressFromText(const char* text, std::uint16_t port, ListenAddress& out) {
    if (text[0] != '\0') return SocketAddressFromText(text, port, out.address, out.length);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(port);
    out = ListenAddress{};
    std::memcpy(&out.address, &any, sizeof any);
    out.length = sizeof any;
    return true;
}
