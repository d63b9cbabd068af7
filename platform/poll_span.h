// How long one poll() of a wait until a deadline may wait, for every bounded wait on a
// descriptor (the receives, the draining close, the send bound, the operator's
// connections). A pure computation, any thread.
#pragma once

#include <chrono>

// One poll() of a wait until `deadline`, seen at `now`: how long it may wait, rounded up
// so that it never ends before the deadline and cut to what poll() takes, and whether
// that reaches the deadline, so that its timing out ends the wait.
struct PollSpan {
    int milliseconds;
    bool reachesDeadline;
};
PollSpan PollSpanUntil(std::chrono::steady_clock::time_point deadline,
                       std::chrono::steady_clock::time_point now);
