// Worker threads start detached with at least the stack asked for, or report failure
// without running the entry.
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace {

// Shared by the test and a detached thread, which can't be joined, so the condition variable is
// how the test learns it ran. The initial -1 and 0 fail the checks if the attributes can't be
// read.
struct Report {
    std::mutex lock;
    std::condition_variable done;
    bool ran = false;
    int detachState = -1;
    std::size_t stackSize = 0;
};

void Entry(void* raw) {
    auto* report = static_cast<Report*>(raw);
    volatile char use[4096];  // the thread can use a little stack
    use[0] = 1;
    use[sizeof use - 1] = use[0];
    pthread_attr_t attributes;
    int state = -1;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getdetachstate(&attributes, &state);
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    // Notifying under the lock keeps the waiter from returning and destroying its stack-held
    // Report before notify_all is done with it.
    std::lock_guard<std::mutex> hold(report->lock);
    report->ran = true;
    report->detachState = state;
    report->stackSize = size;
    report->done.notify_all();
}

TEST(StartDetachedThread, RunsDetachedWithTheStackRoundedUp) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // 0 and 1 lie below PTHREAD_STACK_MIN; 100001 is no page multiple: with 4096-byte pages it
    // needs 25 pages, 102400 bytes.
    for (std::size_t asked : {std::size_t{0}, std::size_t{1}, std::size_t{100001}}) {
        Report report;
        ASSERT_TRUE(StartDetachedThread(Entry, &report, asked)) << asked;
        std::unique_lock<std::mutex> hold(report.lock);
        // The predicate also covers a thread that finished before this wait began.
        ASSERT_TRUE(report.done.wait_for(hold, std::chrono::seconds(30), [&] { return report.ran; }));
        EXPECT_EQ(report.detachState, PTHREAD_CREATE_DETACHED);
        EXPECT_GE(report.stackSize, asked);
        EXPECT_GE(report.stackSize, static_cast<std::size_t>(PTHREAD_STACK_MIN));
        EXPECT_EQ(report.stackSize % page, 0u) << asked;
    }
}

TEST(StartDetachedThread, ImpossibleStackFailsWithoutRunning) {
    Report report;
    // Rounding SIZE_MAX up to a page would wrap to 0 in size_t, so a tiny stack could pass for
    // success.
    EXPECT_FALSE(StartDetachedThread(Entry, &report, SIZE_MAX));
    EXPECT_FALSE(report.ran);
}

}  // namespace
