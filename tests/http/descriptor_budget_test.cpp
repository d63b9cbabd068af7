// The descriptor limit against a run's sessions: the soft limit raised at program start,
// and a Session that cannot fit refused at the start with its reason, as a shell's
// `ulimit -n 40` under Session=100 once let replies go out while records were lost.
#include "http/descriptor_budget.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "http/server.h"
#include "http/test_room.h"
#include "program/server_commands.h"
#include "support/server_rig.h"
#include "support/test_support.h"

namespace {

// "Session %d にはファイル記述子が足りません (上限 %s, 必要 "
std::string TooFewPrefix(int session, rlim_t limit) {
    return "Session " + std::to_string(session) +
           " \x82\xC9\x82\xCD\x83t\x83@\x83" "C\x83\x8B\x8BL\x8Fq\x8Eq\x82\xAA\x91\xAB\x82\xE8"
           "\x82\xDC\x82\xB9\x82\xF1 (\x8F\xE3\x8C\xC0 " + std::to_string(limit) +
           ", \x95K\x97v ";
}

// Sets the soft limit for the test's length and puts the old one back.
struct SoftLimit {
    rlimit saved{};
    bool set = false;
    explicit SoftLimit(rlim_t soft) {
        if (getrlimit(RLIMIT_NOFILE, &saved) != 0) return;
        rlimit tight = saved;
        tight.rlim_cur = soft;
        set = setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~SoftLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
};

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(DescriptorBudget, TheSoftLimitIsRaisedToTheHardOneSilently) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_GT(before.rlim_max, 64u) << "the hard limit leaves nothing to raise to";
    SoftLimit low(64);
    ASSERT_TRUE(low.set);
    TestRoom t;
    RaiseDescriptorLimit(t.log);
    rlimit after{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    EXPECT_TRUE(t.view.Shown().empty());
}

TEST(DescriptorBudget, ASessionBeyondTheLimitIsRefusedWithItsReason) {
    TestRoom t;
    t.SetTemplate(TemplateId::Root, "ROOT");
    Server server{t.room};
    const int port = FreePort();
    {
        SoftLimit low(40);
        ASSERT_TRUE(low.set);
        t.WriteServerSettings(port, 100, 5);
        EXPECT_FALSE(StartCommand(server));
        const std::vector<std::string> shown = t.view.Shown();
        ASSERT_EQ(shown.size(), 2u);
        // "ポート <port> で起動できません: " and the reason
        const std::string failed =
            "\x83|\x81[\x83g " + std::to_string(port) +
            " \x82\xC5\x8BN\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1: ";
        EXPECT_TRUE(StartsWith(shown[1], failed + TooFewPrefix(100, 40))) << shown[1];
        EXPECT_EQ(ConnectLoopback(port), -1) << "the refused start still listens";
        // A few sessions fit in the same limit.
        t.view.entries.clear();
        t.WriteServerSettings(port, 2, 5);
        EXPECT_TRUE(StartCommand(server));
        EXPECT_EQ(Untagged(Exchange(port, "GET / HTTP/1.0\r\n\r\n")), Page("ROOT"));
        StopServer(server);
        EXPECT_TRUE(WaitForWorkers(server, 10000));
    }
    // Under any real limit, the largest Session is refused, and nothing is left open.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const std::string reason = SessionsBeyondDescriptors(2147483647);
    EXPECT_TRUE(StartsWith(reason, TooFewPrefix(2147483647, limit.rlim_cur))) << reason;
    EXPECT_EQ(SessionsBeyondDescriptors(1), "");
}

// A reset's new run does not share its budget with the connections the old run still
// holds: ten half-sent requests held open under a limit that fits the sessions with fewer
// than ten descriptors to spare, and the reset still starts. Today's main counted them
// and ended the room.
TEST(DescriptorBudget, AResetLeavesOutTheConnectionsTheEarlierRunHolds) {
    constexpr int kSessions = 20;
    constexpr int kHeld = 10;
    constexpr long long kSpare = 3;
    TestRoom t;
    t.SetTemplate(TemplateId::Root, "ROOT");
    Server server{t.room};
    const int port = FreePort();
    t.WriteServerSettings(port, kSessions, 5);
    ASSERT_TRUE(StartCommand(server));
    // The address line's lookup has let its socket go.
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> shown = t.view.Shown();
        return !shown.empty() && shown.back().rfind("http://", 0) == 0;
    }));
    // Room for this process's own ends of the held connections besides.
    SoftLimit low(static_cast<rlim_t>(OpenDescriptorCount() + kHeld + kSessions +
                                      kDescriptorReserve + kSpare));
    ASSERT_TRUE(low.set);
    std::vector<int> held;
    for (int i = 0; i < kHeld; ++i) {
        held.push_back(HoldConnection(port));
        ASSERT_GE(held.back(), 0);
    }
    ASSERT_TRUE(WaitForBusy(server, kHeld));
    const StartResult reset = ResetCommand(server);
    EXPECT_TRUE(reset.running && !reset.kept) << reset.reason;
    EXPECT_EQ(Untagged(Exchange(port, "GET / HTTP/1.0\r\n\r\n")), Page("ROOT"));
    for (int fd : held) close(fd);
    StopServer(server);
    EXPECT_TRUE(WaitForWorkers(server, 10000));
}

}  // namespace
