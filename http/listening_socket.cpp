#include "http/listening_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/error_text.h"

namespace {

// The system's largest queue (capped by net.core.somaxconn): with a short one, a burst of
// browsers beyond `session` loses handshakes, and each waits a second or more to retry.
constexpr int kBacklog = SOMAXCONN;

bool SameAddress(const ListenAddress& a, const ListenAddress& b) {
    return a.length == b.length && std::memcmp(&a.address, &b.address, a.length) == 0;
}

// The port the kernel gave `fd` (the one asked for, or its choice for port 0).
bool BoundPort(int fd, std::uint16_t& port) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return false;
    port = bound.ss_family == AF_INET6
               ? ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port)
               : ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    return true;
}

// A socket bound to `address` into `fd`, or the failed call's reason (and the bind's
// errno in `bindError`).
std::string Bind(const ListenAddress& address, const std::string& text, int& fd, int& bindError) {
    // Created close-on-exec, like every descriptor of ours.
    fd = socket(address.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK,
                IPPROTO_TCP);
    if (fd < 0) return SystemReason("socket");
    // SO_REUSEADDR: a Stop or Reset right after serving must bind the port again
    // although its closed connections sit in TIME_WAIT. Linux still refuses a port that
    // another socket listens on, so a busy port still fails the start.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const auto* any = reinterpret_cast<const sockaddr*>(&address.address);
    if (bind(fd, any, address.length) != 0) {
        bindError = errno;
        return SystemReason(text.empty() ? "bind" : ("bind " + text).c_str(), bindError);
    }
    return {};
}

// A socket listening on `address` into `fd`, or the failed call's reason.
std::string Open(const ListenAddress& address, const std::string& text, int& fd,
                 std::uint16_t& port, int& bindError) {
    std::string reason = Bind(address, text, fd, bindError);
    if (!reason.empty()) return reason;
    if (listen(fd, kBacklog) != 0) return SystemReason("listen");
    if (!BoundPort(fd, port)) return SystemReason("getsockname");
    return {};
}

}  // namespace

std::string ListenOn(ListeningSocket& socket, const ListenAddress& address,
                     const std::string& text, int* bindError) {
    if (ListensOn(socket, address)) return {};
    CloseListeningSocket(socket);
    std::shared_ptr<StopEvent> dropUnread = OpenStopEvent();
    if (dropUnread == nullptr) return SystemReason("eventfd");
    int fd = -1;
    std::uint16_t port = 0;
    int bindFailure = 0;
    std::string reason = Open(address, text, fd, port, bindFailure);
    if (bindError != nullptr) *bindError = bindFailure;
    if (!reason.empty()) {
        if (fd >= 0) close(fd);
        return reason;
    }
    socket.fd = fd;
    socket.address = address;
    socket.port = port;
    socket.dropUnread = std::move(dropUnread);
    return {};
}

bool ListensOn(const ListeningSocket& socket, const ListenAddress& address) {
    return socket.fd >= 0 && SameAddress(socket.address, address);
}

std::string TryAddress(const ListenAddress& address, const std::string& text) {
    int fd = -1, bindError = 0;
    std::string reason = Bind(address, text, fd, bindError);
    if (fd >= 0) close(fd);
    return reason;
}

bool AdoptListeningSocket(ListeningSocket& socket, int fd) {
    int listening = 0;
    socklen_t size = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0)
        return false;
    ListenAddress address;
    address.length = sizeof address.address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address.address), &address.length) != 0)
        return false;
    const sa_family_t family = address.address.ss_family;
    if (family != AF_INET && family != AF_INET6) return false;
    std::uint16_t port = 0;
    std::shared_ptr<StopEvent> dropUnread = OpenStopEvent();
    if (dropUnread == nullptr || !BoundPort(fd, port)) return false;
    // As Open makes its sockets: the acceptor polls, and no program it starts inherits it.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
        fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
        return false;
    CloseListeningSocket(socket);
    socket.fd = fd;
    socket.address = address;
    socket.port = port;
    socket.dropUnread = std::move(dropUnread);
    return true;
}

void CloseListeningSocket(ListeningSocket& socket) {
    if (socket.dropUnread != nullptr) SignalStop(*socket.dropUnread);
    socket.dropUnread.reset();
    if (socket.fd >= 0) close(socket.fd);
    socket = ListeningSocket{};
}
