#include "platform/poll_span.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>

#include "support/test_support.h"

namespace {

// The wait's arithmetic at a fixed clock: never a poll that ends before the deadline,
// a timed-out poll ends the wait only when it reached the deadline, and a deadline
// beyond what one poll() can take is waited for in several.
TEST(WaitReadable, EachPollReachesTheDeadlineAndNoFurther) {
    using std::chrono::milliseconds;
    using std::chrono::nanoseconds;
    const auto now = std::chrono::steady_clock::now();
    const milliseconds mostMs{INT_MAX};
    struct Case {
        const char* name;
        std::chrono::steady_clock::duration left;
        int milliseconds;
        bool reachesDeadline;
    } cases[] = {
        {"long past", -std::chrono::hours(1), 0, true},
        {"just past", -nanoseconds(1), 0, true},
        {"now", nanoseconds(0), 0, true},
        {"a nanosecond", nanoseconds(1), 1, true},
        {"a millisecond", milliseconds(1), 1, true},
        {"just over a millisecond", milliseconds(1) + nanoseconds(1), 2, true},
        {"a minute", std::chrono::minutes(1), 60000, true},
        {"the longest poll", mostMs, INT_MAX, true},
        {"just beyond it", mostMs + nanoseconds(1), INT_MAX, false},
        {"Timeout=INT_MAX", std::chrono::seconds(INT_MAX), INT_MAX, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PollSpan span = PollSpanUntil(now + c.left, now);
        EXPECT_EQ(span.milliseconds, c.milliseconds);
        EXPECT_EQ(span.reachesDeadline, c.reachesDeadline);
    }
}

}  // namespace
