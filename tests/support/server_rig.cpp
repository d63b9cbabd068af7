/*
 * Puts a running server into chosen states from the client side and observes them. A connection is
 * held either before its request is complete or while its reply is still unread, and the worker
 * counts show when the server has taken it up. Each hold hands back a descriptor that the matching
 * release reads out and closes.
 */
#include "support/server_rig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "http/server.h"
#include "support/test_support.h"

int BusyWorkers(Server& server) {
    const ServerCounts counts = ReadServerCounts(server);
    return counts.liveWorkers - counts.idleWorkers;
}

// Waits for exactly `count`, so a higher number of busy workers does not satisfy it.
bool WaitForBusy(Server& server, int count) {
    return WaitUntil([&] { return BusyWorkers(server) == count; });
}

// Consumes nothing; a hang-up or socket error also counts, since poll reports those too.
bool Answered(int fd, int ms) {
    pollfd one{fd, POLLIN, 0};
    return poll(&one, 1, ms) > 0;
}

// Leaves out the blank line that ends the request head, so the request stays incomplete until
// ReleaseConnection sends it.
int HoldConnection(int port, std::string_view requestLine) {
    const int fd = ConnectLoopback(port);
    if (fd >= 0) SendText(fd, std::string(requestLine) + "\r\n");
    return fd;
}

std::string ReleaseConnection(int held) {
    SendText(held, "\r\n");
    std::string reply = ReadAll(held);
    close(held);
    return reply;
}

int NarrowClient(int port, int receiveBuffer) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int segment = 1460;
    // Both options precede the connect because the handshake announces the window and segment
    // size.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    return ConnectToLoopback(fd, port);
}

int HoldPage(int port, std::string_view request) {
    const int fd = NarrowClient(port, 1);
    if (fd < 0) return -1;
    SendText(fd, request);
    if (!Answered(fd, 10000)) {
        close(fd);
        return -1;
    }
    // The reply is still unread here, so a page larger than the socket buffers keeps its sender
    // waiting.
    return fd;
}

std::string ReadHeldPage(int held) {
    std::string reply = ReadAll(held);
    close(held);
    return reply;
}

PortBlocker::PortBlocker(int wanted) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(wanted));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // With `wanted` 0 the system picks a port, which getsockname reads back.
    listening = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                listen(fd, 1) == 0 &&
                getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    port = ntohs(address.sin_port);
}

PortBlocker::~PortBlocker() {
    if (fd >= 0) close(fd);
}

// The temporary closes its socket before the caller gets the answer, leaving the port free again.
bool CanListenOn(int port) { return PortBlocker(port).listening; }
