// The server's reused workers over loopback: connections are served by a few threads
// that come back for the next one, never more at once than the sessions, and a stop
// ends every idle worker at once while busy ones finish their pages first.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http/server.h"
#include "http/server_run.h"
#include "http/test_room.h"
#include "program/server_commands.h"
#include "support/record_texts.h"
#include "support/server_rig.h"
#include "support/test_support.h"

namespace {

// The threads that stamped a chat line, seen through the room's clock.
std::mutex stampersLock;
std::set<pid_t> stampers;

std::time_t StampingClock() {
    std::lock_guard<std::mutex> hold(stampersLock);
    stampers.insert(gettid());
    return FixedClock();
}

// The process's threads, less the address line's lookups, which come and go with starts
// (one that ends while it is looked at has no name left to read).
std::set<pid_t> Tasks() {
    std::set<pid_t> tasks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string name = ReadFile((entry.path() / "comm").string());
        if (name.empty() || name == std::string(kLookupThreadName) + "\n") continue;
        tasks.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return tasks;
}

class WorkerPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.SetTemplate(TemplateId::Root, "ROOT");
        t.SetTemplate(TemplateId::Log, "LOG");
        t.room.now = &StampingClock;
        // A first thread makes a sanitizer runtime start its own helper before the count.
        std::thread([] {}).join();
        before = Tasks();
    }
    // Threads that were not there before the test: the workers. An earlier test's worker
    // that is still ending is not counted, whenever it goes.
    int Threads() const {
        int count = 0;
        for (pid_t task : Tasks()) count += before.count(task) == 0 ? 1 : 0;
        return count;
    }
    void TearDown() override {
        StopServer(server);
        EXPECT_TRUE(WaitForWorkers(server, 20000));
    }
    // Connections that are being served: each has sent all but the head's last line.
    std::vector<int> Hold(int count) {
        std::vector<int> held;
        for (int i = 0; i < count; ++i) {
            held.push_back(HoldConnection(port));
            EXPECT_GE(held.back(), 0);
        }
        EXPECT_TRUE(WaitForBusy(server, count));
        return held;
    }
    void Release(const std::vector<int>& held) {
        for (int fd : held) EXPECT_EQ(Untagged(ReleaseConnection(fd)), Page("ROOT"));
    }
    // Connections whose large Log page is being sent: answered through a stop.
    std::vector<int> HoldPages(int count) {
        t.SetTemplate(TemplateId::Log, largeLog);
        std::vector<int> held;
        for (int i = 0; i < count; ++i) {
            held.push_back(HoldPage(port, "GET /log HTTP/1.0\r\n\r\n"));
            EXPECT_GE(held.back(), 0);
        }
        EXPECT_TRUE(WaitForBusy(server, count));
        return held;
    }
    void ReadPages(const std::vector<int>& held) {
        for (int fd : held) EXPECT_TRUE(Untagged(ReadHeldPage(fd)) == Page(largeLog));
    }
    const std::string largeLog = std::string(kLargePageBytes, 'L');

    TestRoom t;
    Server server{t.room};
    int port = FreePort();
    std::set<pid_t> before;
};

TEST_F(WorkerPoolTest, SequentialRequestsAreServedByTheSameFewThreads) {
    t.WriteServerSettings(port, 3, 5);
    ASSERT_TRUE(StartCommand(server));
    EXPECT_EQ(Threads(), 1);  // an idle server holds one worker
    {
        std::lock_guard<std::mutex> hold(stampersLock);
        stampers.clear();
    }
    for (int i = 0; i < 40; ++i) {
        const std::string post = "GET /log?Name=a&Msg=m" + std::to_string(i) + " HTTP/1.0\r\n\r\n";
        ASSERT_EQ(Exchange(port, post), Page("LOG")) << i;
        EXPECT_LE(Threads(), 3);
    }
    ASSERT_TRUE(WaitForWorkers(server, 10000));  // the server still runs: all idle
    std::lock_guard<std::mutex> hold(stampersLock);
    EXPECT_GE(stampers.size(), 1u);
    EXPECT_LE(stampers.size(), 3u) << "a thread per connection";
    EXPECT_EQ(t.RingLines().size(), 20u);  // as many as the block shows
}

TEST_F(WorkerPoolTest, NoMoreConnectionsAtOnceThanSessions) {
    t.WriteServerSettings(port, 3, 10);
    ASSERT_TRUE(StartCommand(server));
    const std::vector<int> held = Hold(3);
    const int fourth = ConnectLoopback(port);  // waits in the listen queue
    ASSERT_GE(fourth, 0);
    SendText(fourth, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_FALSE(Answered(fourth, 300));
    EXPECT_EQ(Threads(), 3);

    Release(held);
    EXPECT_EQ(Untagged(ReadAll(fourth)), Page("ROOT"));
    close(fourth);
    EXPECT_LE(Threads(), 3);
}

TEST_F(WorkerPoolTest, StopWhileEveryWorkerIsBusyEndsAcceptingAndThePagesComplete) {
    t.WriteServerSettings(port, 2, 10);
    ASSERT_TRUE(StartCommand(server));
    const std::vector<int> held = HoldPages(2);
    const int queued = ConnectLoopback(port);  // accepted by the kernel, never by us
    ASSERT_GE(queued, 0);
    SendText(queued, "GET / HTTP/1.0\r\n\r\n");

    // The stop runs here, on the control thread; the reader lets a stuck stop end, and
    // reads the pages only once the listening socket is seen closed.
    std::atomic<bool> stopped{false}, refusedAfterStop{false};
    bool stopCameFirst = false;
    std::thread reader([&] {
        stopCameFirst = WaitUntil([&] { return stopped.load(); });
        WaitUntil([&] { return refusedAfterStop.load(); });
        ReadPages(held);
    });
    StopServer(server);
    stopped = true;
    EXPECT_EQ(ConnectLoopback(port), -1);
    refusedAfterStop = true;
    reader.join();
    EXPECT_TRUE(stopCameFirst) << "the stop waited for busy workers";
    EXPECT_EQ(ReadAll(queued), "");  // dropped with the listening socket, never half served
    close(queued);

    ASSERT_TRUE(WaitForWorkers(server, 10000));
    EXPECT_TRUE(WaitUntil([&] { return Threads() == 0; }));
    const std::vector<std::string> shown = t.view.Shown();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), kServerStopped), 1);
}

TEST_F(WorkerPoolTest, StopEndsEveryIdleWorker) {
    t.WriteServerSettings(port, 4, 10);
    ASSERT_TRUE(StartCommand(server));
    Release(Hold(4));  // four threads, now one waiting for a connection and the rest for the turn
    ASSERT_TRUE(WaitForWorkers(server, 10000));
    EXPECT_GE(Threads(), 1);  // spare ones may already have ended on their own

    StopServer(server);
    ASSERT_TRUE(WaitForWorkers(server, 10000));
    EXPECT_TRUE(WaitUntil([&] { return Threads() == 0; }));
    EXPECT_EQ(ReadServerCounts(server).liveWorkers, 0);
    EXPECT_EQ(ReadServerCounts(server).idleWorkers, 0);
}

TEST_F(WorkerPoolTest, AfterABurstTheRunShrinksBackToOneWorkerAndStillServes) {
    t.WriteServerSettings(port, 6, 10);
    ASSERT_TRUE(StartCommand(server));
    Release(Hold(6));
    EXPECT_TRUE(WaitUntil([&] { return Threads() == 1; })) << Threads() << " threads stayed, "
        << ReadServerCounts(server).idleWorkers << " idle of " << ReadServerCounts(server).liveWorkers;
    EXPECT_EQ(Untagged(Exchange(port, "GET / HTTP/1.0\r\n\r\n")), Page("ROOT"));
    StopServer(server);
}

TEST_F(WorkerPoolTest, ARunsStateLivesAsLongAsOneOfItsWorkers) {
    t.WriteServerSettings(port, 2, 10);
    ASSERT_TRUE(StartCommand(server));
    const std::vector<int> held = HoldPages(1);
    EXPECT_EQ(ReadServerCounts(server).runs, 1);

    ASSERT_TRUE(ResetCommand(server));
    EXPECT_EQ(ReadServerCounts(server).runs, 2) << "freed under a worker that still serves";
    EXPECT_EQ(Untagged(Exchange(port, "GET / HTTP/1.0\r\n\r\n")), Page("ROOT"));  // the new run serves

    ReadPages(held);
    StopServer(server);
    ASSERT_TRUE(WaitForWorkers(server, 10000));
    EXPECT_EQ(ReadServerCounts(server).runs, 0);  // the last worker let it go
}

}  // namespace
