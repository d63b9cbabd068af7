#include "platform/socket_receive.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "platform/poll_span.h"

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
