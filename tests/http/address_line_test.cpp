// The address line after a start, from a lookup that answers only when the test lets
// it: the start does not wait for it, the line follows "サーバー起動" when it answers,
// and a stop before the answer leaves the line out, so the stop's message stays last.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/address_line.h"
#include "http/server.h"
#include "http/test_room.h"
#include "program/server_commands.h"
#include "support/held_lookup.h"
#include "support/record_texts.h"
#include "support/test_support.h"

namespace {

// "サーバー起動", "サーバー停止"

int LookupThreads() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        if (ReadFile((entry.path() / "comm").string()) == std::string(kLookupThreadName) + "\n")
            ++count;
    }
    return count;
}

struct AddressLineTest : ::testing::Test {
    void SetUp() override {
        t.SetTemplate(TemplateId::Root, "ROOT");
        t.WriteServerSettings(port, 5, 5);
    }
    void TearDown() override {
        StopServer(server);
        lookups.Open(1 << 30);
        EXPECT_TRUE(WaitFor([] { return LookupThreads() == 0; }));
        EXPECT_TRUE(WaitForWorkers(server, 10000));
    }
    // The lines shown so far; the lookup thread may be logging meanwhile.
    std::vector<std::string> Shown() { return t.view.Shown(); }
    static bool WaitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 10000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    std::string Line(int lookup) const {
        return "http://192.0.2." + std::to_string(lookup) + ":" + std::to_string(port) + "/";
    }

    HeldLookups lookups;
    TestRoom t;
    Server server{t.room, HeldLookup};
    int port = FreePort();
};

TEST_F(AddressLineTest, StartDoesNotWaitAndTheLineFollowsWhenTheLookupAnswers) {
    ASSERT_TRUE(StartCommand(server));
    ASSERT_TRUE(lookups.WaitEntered(1));
    EXPECT_EQ(lookups.Returned(), 0) << "the start waited for the lookup";
    EXPECT_EQ(Shown(), std::vector<std::string>{kServerStarted});
    EXPECT_EQ(Untagged(Exchange(port, "GET / HTTP/1.0\r\n\r\n")), Page("ROOT"));  // serving meanwhile
    EXPECT_EQ(ServedAddress(server), "");  // the status bar's, not known yet

    lookups.Open(1);
    EXPECT_TRUE(WaitFor([&] { return Shown().size() == 2; }));
    EXPECT_EQ(Shown(), (std::vector<std::string>{kServerStarted, Line(1)}));
    EXPECT_EQ(ServedAddress(server), Line(1));
    StopServer(server);
    EXPECT_EQ(ServedAddress(server), "");
}

TEST_F(AddressLineTest, AStopOrResetBeforeTheAnswerLeavesTheOldRunsLineOut) {
    ASSERT_TRUE(StartCommand(server));
    ASSERT_TRUE(lookups.WaitEntered(1));
    ASSERT_TRUE(ResetCommand(server));
    ASSERT_TRUE(lookups.WaitEntered(2));
    StopServer(server);

    // Both answer after their runs stopped.
    lookups.Open(2);
    ASSERT_TRUE(WaitFor([&] { return lookups.Returned() == 2 && LookupThreads() == 0; }));
    EXPECT_EQ(Shown(), (std::vector<std::string>{kServerStarted, kServerStopped, kServerStarted, kServerStopped}));

    // A run that keeps going gets its line, after its own start only.
    ASSERT_TRUE(StartCommand(server));
    ASSERT_TRUE(lookups.WaitEntered(3));
    lookups.Open(3);
    EXPECT_TRUE(WaitFor([&] { return Shown().size() == 6; }));
    EXPECT_EQ(Shown().back(), Line(3));
}

TEST_F(AddressLineTest, PortEightyTakesTheFormWithoutAPort) {
    std::shared_ptr<PendingAddressLine> line =
        AnnounceAddress(t.log, [] { return std::string("192.0.2.80"); }, 80);
    EXPECT_TRUE(WaitFor([&] { return Shown().size() == 1; }));
    EXPECT_EQ(Shown(), std::vector<std::string>{"http://192.0.2.80/"});
    WithdrawAddress(line);
    EXPECT_EQ(line, nullptr);
}

}  // namespace

// Bound to one address, the room is reachable there only: the line names that address at
// once, with no lookup; bound to every address of a family, the lookup's answer (an IPv6
// socket on ::ffff:0.0.0.0 listens on every IPv4 address).
TEST_F(AddressLineTest, ARoomBoundToOneAddressNamesItWithoutALookup) {
    const struct {
        const char* bindAddress;
        std::string host;  // empty: the lookup's
    } cases[] = {{"127.0.0.2", "127.0.0.2"}, {"::1", "[::1]"},          {"::ffff:127.0.0.2", "127.0.0.2"},
                 {"0.0.0.0", ""},             {"::", ""}, {"::ffff:0.0.0.0", ""}};
    int lookup = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bindAddress);
        WriteFile(t.settings.filePath, "[Server]\r\nPort=" + std::to_string(port) +
                                           "\r\nBindAddress=" + c.bindAddress + "\r\n");
        ASSERT_TRUE(StartCommand(server));
        std::string line = "http://" + c.host + ":" + std::to_string(port) + "/";
        if (c.host.empty()) {
            ASSERT_TRUE(lookups.WaitEntered(++lookup));
            lookups.Open(lookup);
            line = Line(lookup);
        }
        EXPECT_TRUE(WaitFor([&] { return Shown().size() == 2; }));
        EXPECT_EQ(Shown(), (std::vector<std::string>{kServerStarted, line}));
        StopServer(server);
        t.view.Forget();
    }
    EXPECT_EQ(lookups.Returned(), lookup) << "a bound room looked its host up";
}
