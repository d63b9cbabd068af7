// A send waits for room with poll(), so that it can look at what its client has taken
// meanwhile.
#include "platform/send_bound.h"

#include <errno.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>

#include "platform/file_io.h"
#include "platform/poll_span.h"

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

// Out of time: the rest of the reply must not wait again, nor the kernel hold it; the
// zero linger also tells CloseConnection not to drain.
void GiveUp(int connection) {
    const linger reset{1, 0};
    setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    shutdown(connection, SHUT_WR);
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
