#include "platform/connection_accept.h"

#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

int AcceptConnection(int listening, char (&address)[kAddressTextSize]) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int connection =
        accept4(listening, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (connection < 0) return -1;
    // The accept gives the address even of a connection its client has already reset,
    // where a later getpeername fails.
    const socklen_t needed =
        peer.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (length >= needed && AddressText(reinterpret_cast<const sockaddr*>(&peer), address) &&
        std::strcmp(address, "0.0.0.0") != 0 && std::strcmp(address, "::") != 0) {
        return connection;
    }
    close(connection);
    errno = ECONNABORTED;
    return -1;
}
