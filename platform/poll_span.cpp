#include "platform/poll_span.h"

#include <climits>

PollSpan PollSpanUntil(std::chrono::steady_clock::time_point deadline,
                       std::chrono::steady_clock::time_point now) {
    // 64 bits, so that a deadline a Timeout of INT_MAX seconds away does not overflow.
    long long leftMs = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    if (leftMs < 0) leftMs = 0;
    if (leftMs > INT_MAX) return {INT_MAX, false};
    return {static_cast<int>(leftMs), true};
}
