// Socket calls on POSIX; a send waits for room with poll(), so that it can look at what
// its client has taken meanwhile. Failures are reported as results or ignored, as each
// caller expects; nothing here raises a signal or throws.
#include "platform/socket_io.h"

#include <errno.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>

#include "platform/file_io.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often a send that waits for room looks at what its client has taken: a reply is
// given up within this much after its limit, and a stalled one costs a few wake-ups.
constexpr std::chrono::milliseconds kProgressLook{250};

ssize_t SendWithoutWaiting(int fd, const void* bytes, std::size_t size) {
    return send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The limit LimitSendWaits set, in whole seconds; 0 when there is none.
long SendLimitSeconds(int connection) {
    timeval limit{};
    socklen_t size = sizeof limit;
    if (getsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, &size) != 0) return 0;
    return limit.tv_sec + (limit.tv_usec > 0 ? 1 : 0);
}

// What the client acknowledged, not what the kernel accepted, is the measure, since the
// kernel may grow the send buffer while the client takes nothing.
void LookAtTheClient(int connection, SendProgress& reply) {
    const long long taken = AcknowledgedBytes(connection, reply.handed);
    if (taken <= reply.taken) return;
    reply.taken = taken;
    reply.since = Clock::now();
}

// Waits until the connection takes more bytes: false once the client has taken nothing
// for the limit (or the wait fails), true when there is room or an error to report.
bool WaitForRoom(int connection, SendProgress& reply) {
    for (;;) {
        LookAtTheClient(connection, reply);
        int milliseconds = -1;  // no limit: as long as it takes
        if (reply.limitSeconds > 0) {
            const Clock::time_point now = Clock::now();
            const PollSpan left =
                PollSpanUntil(reply.since + std::chrono::seconds(reply.limitSeconds), now);
            if (left.milliseconds == 0) return false;
            milliseconds = std::min<long long>(left.milliseconds, kProgressLook.count());
        }
        pollfd one{connection, POLLOUT, 0};
        const int ready = poll(&one, 1, milliseconds);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// Out of time: the rest of the reply must not wait again, nor the kernel hold it.
void GiveUp(int connection) {
    const linger reset{1, 0};
    setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    shutdown(connection, SHUT_WR);
}

// Whether the connection resets when closed: its reply was given up.
bool ResetsOnClose(int connection) {
    linger setting{};
    socklen_t size = sizeof setting;
    return getsockopt(connection, SOL_SOCKET, SO_LINGER, &setting, &size) == 0 &&
           setting.l_onoff != 0 && setting.l_linger == 0;
}

// Reads and discards until the client closes, goes quiet, the bounds are reached or the
// run stops; the stop is looked at first, so that a client that keeps sending cannot
// hold a stopping run.
void DrainUntilClosed(int connection, int stopEvent) {
    const Clock::time_point end = Clock::now() + kCloseDrainTime;
    char discarded[4096];
    long left = kCloseDrainBytes;
    while (left > 0) {
        const Clock::time_point now = Clock::now();
        const PollSpan span = PollSpanUntil(std::min(end, now + kCloseDrainQuiet), now);
        // poll() passes over a negative descriptor, so no stop event needs no branch.
        pollfd both[2] = {{stopEvent, POLLIN, 0}, {connection, POLLIN, 0}};
        const int ready = poll(both, 2, span.milliseconds);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || both[0].revents != 0 || (both[1].revents & POLLNVAL)) return;
        const long want = std::min<long>(left, static_cast<long>(sizeof discarded));
        const long got = Receive(connection, discarded, static_cast<std::size_t>(want));
        if (got <= 0) return;  // the client closed, or the connection broke
        left -= got;
    }
}

}  // namespace

void SendAll(int connection, const void* data, std::size_t length, SendProgress& reply) {
    if (reply.givenUp) return;
    if (!reply.started) {
        reply.started = true;
        reply.limitSeconds = SendLimitSeconds(connection);
        reply.since = Clock::now();
    }
    const char* bytes = static_cast<const char*>(data);
    std::size_t sent = 0;
    for (;;) {
        const std::size_t put =
            WriteAll(connection, bytes + sent, length - sent, SendWithoutWaiting);
        const int error = errno;
        sent += put;
        reply.handed += static_cast<long long>(put);
        if (sent == length) return;
        // A peer gone or a broken socket ends the reply: the page is lost, as designed.
        if (error != EAGAIN && error != EWOULDBLOCK) return;
        if (!WaitForRoom(connection, reply)) {
            GiveUp(connection);
            reply.givenUp = true;
            return;
        }
    }
}

void SendAll(int connection, const void* data, std::size_t length) {
    SendProgress reply;
    SendAll(connection, data, length, reply);
}

long long AcknowledgedBytes(int connection, long long handed) {
    int unacknowledged = 0;
    if (ioctl(connection, SIOCOUTQ, &unacknowledged) != 0) return -1;
    return handed - unacknowledged;
}

int LimitSendWaits(int socket, int seconds) {
    const timeval limit{seconds < 1 ? 1 : seconds, 0};  // 0 would mean no limit at all
    if (setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0) return 0;
    return errno;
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

void CloseConnection(int connection, int stopEvent, bool clientMaySend) {
    // Nothing to wait for: a request that ended the client's part and left nothing unread
    // (most pages), or a connection already reset by its client, which cannot be shut.
    const bool drains = (clientMaySend || BytesWaiting(connection) != 0) &&
                        !ResetsOnClose(connection) && shutdown(connection, SHUT_WR) == 0;
    if (drains) DrainUntilClosed(connection, stopEvent);
    close(connection);
}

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
