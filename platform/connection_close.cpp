#include "platform/connection_close.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/poll_span.h"
#include "platform/socket_receive.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whether the connection resets when closed: its reply was given up (SendAll sets a zero
// linger then).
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

void CloseConnection(int connection, int stopEvent, bool clientMaySend) {
    // Nothing to wait for: a request that ended the client's part and left nothing unread
    // (most pages), or a connection already reset by its client, which cannot be shut.
    const bool drains = (clientMaySend || BytesWaiting(connection) != 0) &&
                        !ResetsOnClose(connection) && shutdown(connection, SHUT_WR) == 0;
    if (drains) DrainUntilClosed(connection, stopEvent);
    close(connection);
}
