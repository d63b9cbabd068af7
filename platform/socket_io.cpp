// Blocking socket calls on POSIX. Failures are reported as results or ignored, as each
// caller expects; nothing here raises a signal or throws.
#include "platform/socket_io.h"

#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>

#include "platform/file_io.h"

void SendAll(int connection, const void* data, std::size_t length) {
    // A peer gone or a broken socket ends the loop: the page is lost, as designed.
    WriteAll(connection, data, length, [](int fd, const void* bytes, std::size_t size) {
        return send(fd, bytes, size, MSG_NOSIGNAL);
    });
}

WaitResult WaitReadable(int connection, std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        // Rounded up, so that the wait never ends before the deadline; 64 bits, so that a
        // deadline a Timeout of INT_MAX seconds away does not overflow.
        long long leftMs = std::chrono::ceil<std::chrono::milliseconds>(
                               deadline - Clock::now()).count();
        if (leftMs < 0) leftMs = 0;
        const int waitMs = leftMs > INT_MAX ? INT_MAX : static_cast<int>(leftMs);
        pollfd one{connection, POLLIN, 0};
        const int ready = poll(&one, 1, waitMs);
        if (ready > 0) return (one.revents & POLLNVAL) ? WaitResult::Failed : WaitResult::Readable;
        if (ready < 0 && errno != EINTR) return WaitResult::Failed;
        // Interrupted, or a wait cut to INT_MAX ms ended early: go on with what is left.
        if (ready == 0 && leftMs <= waitMs) return WaitResult::TimedOut;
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
    AddressText(reinterpret_cast<const sockaddr*>(&peer), out);  // e.g. the tests' AF_UNIX pairs: 0.0.0.0
}

const char* SocketLibraryDescription() {
    // Built once; a function-local static is initialised thread-safely.
    static const std::string description = [] {
        utsname system{};
        if (uname(&system) != 0) return std::string("POSIX sockets (IPv4/TCP)");
        return std::string(system.sysname) + " " + system.release + " (POSIX sockets, IPv4/TCP)";
    }();
    return description.c_str();
}
