// Blocking socket calls on POSIX. Failures are reported as results or ignored, as each
// caller expects; nothing here raises a signal or throws.
#include "platform/socket_io.h"

#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>

#include "platform/file_io.h"

void SendAll(int connection, const void* data, std::size_t length) {
    // A peer gone or a broken socket ends the loop: the page is lost, as designed.
    const std::size_t sent =
        WriteAll(connection, data, length, [](int fd, const void* bytes, std::size_t size) {
            return send(fd, bytes, size, MSG_NOSIGNAL);
        });
    if (sent == length || (errno != EAGAIN && errno != EWOULDBLOCK)) return;
    // Out of time: the rest of the reply must not wait again, nor the kernel hold it.
    const linger reset{1, 0};
    setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    shutdown(connection, SHUT_WR);
}

void LimitSendWaits(int socket, int seconds) {
    const timeval limit{seconds < 1 ? 1 : seconds, 0};  // 0 would mean no limit at all
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

PollSpan PollSpanUntil(std::chrono::steady_clock::time_point deadline,
                       std::chrono::steady_clock::time_point now) {
    // 64 bits, so that a deadline a Timeout of INT_MAX seconds away does not overflow.
    long long leftMs = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    if (leftMs < 0) leftMs = 0;
    if (leftMs > INT_MAX) return {INT_MAX, false};
    return {static_cast<int>(leftMs), true};
}

WaitResult WaitReadable(int connection, std::chrono::steady_clock::time_point deadline,
                        int stopEvent) {
    for (;;) {
        const PollSpan span = PollSpanUntil(deadline, std::chrono::steady_clock::now());
        // poll() passes over a negative descriptor, so no stop event needs no branch.
        pollfd both[2] = {{connection, POLLIN, 0}, {stopEvent, POLLIN, 0}};
        const int ready = poll(both, 2, span.milliseconds);
        if (ready > 0) {
            if (both[0].revents & POLLNVAL) return WaitResult::Failed;
            return both[0].revents != 0 ? WaitResult::Readable : WaitResult::Stopped;
        }
        if (ready < 0 && errno != EINTR) return WaitResult::Failed;
        // Interrupted, or a wait cut to INT_MAX ms ended early: go on with what is left.
        if (ready == 0 && span.reachesDeadline) return WaitResult::TimedOut;
    }
}

long BytesWaiting(int connection) {
    int waiting = 0;
    if (ioctl(connection, FIONREAD, &waiting) != 0) return -1;
    return waiting;
}

long Receive(int connection, char* buffer, std::size_t length) {
    for (;;) {
        ssize_t got = recv(connection, buffer, length, 0);
        if (got < 0 && errno == EINTR) continue;
        return got < 0 ? -1 : static_cast<long>(got);
    }
}

void ShutdownAndClose(int connection) {
    shutdown(connection, SHUT_RDWR);
    close(connection);
}

void PeerAddress(int connection, char (&out)[kAddressTextSize]) {
    sockaddr_storage peer;
    socklen_t length = sizeof peer;
    if (getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        peer.ss_family = AF_UNSPEC;
    }
    // Another family (the tests' AF_UNIX pairs) gives "0.0.0.0".
    AddressText(reinterpret_cast<const sockaddr*>(&peer), out);
}

const char* SocketLibraryDescription() {
    // Built once; a function-local static is initialised thread-safely.
    static const std::string description = [] {
        utsname system{};
        // The room listens on an IPv4 or an IPv6 address (BindAddress).
        const char* kind = "POSIX sockets, TCP over IPv4 and IPv6";
        if (uname(&system) != 0) return std::string(kind);
        return std::string(system.sysname) + " " + system.release + " (" + kind + ")";
    }();
    return description.c_str();
}
