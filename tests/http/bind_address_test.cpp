// The listening address chosen by "Server" BindAddress, seen from loopback clients of
// both families: the room answers on the address it is given and on no other.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "http/server.h"
#include "http/test_room.h"
#include "program/server_commands.h"
#include "support/record_texts.h"
#include "support/server_rig.h"
#include "support/test_support.h"

namespace {

// This request carries no form value, so the room answers it with a tagged page; the tests pass
// the reply through Untagged before comparing.
const char kRoot[] = "GET / HTTP/1.0\r\n\r\n";

// A connection to `address` (IPv4 or IPv6 text) on `port`, or -1.
int ConnectTo(const char* address, int port) {
    // Both address structures start zeroed and target points at the IPv4 one, so only the IPv6
    // branch has to redirect it and change the length.
    sockaddr_in6 v6{};
    sockaddr_in v4{};
    sockaddr* target = reinterpret_cast<sockaddr*>(&v4);
    socklen_t length = sizeof v4;
    // inet_pton accepts numeric addresses only and looks no name up, so "localhost" would fail
    // both attempts and give -1.
    if (inet_pton(AF_INET, address, &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
    } else if (inet_pton(AF_INET6, address, &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        target = reinterpret_cast<sockaddr*>(&v6);
        length = sizeof v6;
    } else {
        return -1;
    }
    // The family comes from whichever structure was filled in, so one socket call serves IPv4 and
    // IPv6.
    const int fd = socket(target->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, target, length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The reply to GET / from `address`, "" when nothing could connect there.
std::string RootFrom(const char* address, int port) {
    const int fd = ConnectTo(address, port);
    if (fd < 0) return "";
    SendText(fd, kRoot);
    std::string reply = ReadAll(fd, 5);
    close(fd);
    return reply;
}

// Gives each test its own room, server and free port. A test writes the settings file first and
// then starts or resets the server, which reads BindAddress from it. TearDown also runs after a
// failed ASSERT, so a server left running is stopped and its workers awaited before the members
// are destroyed.
class BindAddress : public ::testing::Test {
protected:
    void SetUp() override { t.SetTemplate(TemplateId::Root, "ROOT"); }
    void TearDown() override {
        StopServer(server);
        EXPECT_TRUE(WaitForWorkers(server, 20000));
    }
    // The line must bring its own CRLF, and an empty string leaves the key out of the file. The
    // port stays the same on every rewrite, so a later start in the same test needs the earlier
    // listener to be gone.
    void WriteSettings(const std::string& bindAddressLine) {
        WriteFile(t.settings.filePath, "[Server]\r\nPort=" + std::to_string(port) +
                                           "\r\nSession=3\r\nTimeout=5\r\n" + bindAddressLine);
    }

    // Declared before the server, which is built from its room and so must be destroyed first.
    TestRoom t;
    Server server{t.room};
    int port = FreePort();
};

TEST_F(BindAddress, TheRoomAnswersOnTheGivenAddressOnly) {
    const struct {
        const char* line;
        std::vector<const char*> answering, silent;
    } cases[] = {
        {"", {"127.0.0.1", "127.0.0.2"}, {"::1"}},
        {"BindAddress=\r\n", {"127.0.0.1", "127.0.0.2"}, {"::1"}},
        {"BindAddress=127.0.0.1\r\n", {"127.0.0.1"}, {"127.0.0.2", "::1"}},
        {"BindAddress= 127.0.0.2 \r\n", {"127.0.0.2"}, {"127.0.0.1", "::1"}},
        {"BindAddress=::1\r\n", {"::1"}, {"127.0.0.1", "127.0.0.2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        t.settings.bindAddress.Set("");  // each case from a fresh start
        WriteSettings(c.line);
        ASSERT_TRUE(StartCommand(server));
        for (const char* address : c.answering)
            EXPECT_EQ(Untagged(RootFrom(address, port)), Page("ROOT")) << address;
        for (const char* address : c.silent) EXPECT_EQ(ConnectTo(address, port), -1) << address;
        // Frees the port, which the next case listens on again.
        StopServer(server);
    }
}

TEST_F(BindAddress, AnIPv6ListenerNamesItsPeerInTheEntryRecord) {
    t.SetTemplate(TemplateId::Talk, "TALK");
    WriteSettings("BindAddress=::1\r\n");
    ASSERT_TRUE(StartCommand(server));
    const int fd = ConnectTo("::1", port);
    ASSERT_GE(fd, 0);
    SendText(fd, "GET /top?Name=six HTTP/1.0\r\n\r\n");
    EXPECT_EQ(ReadAll(fd, 5), Page("TALK"));
    close(fd);
    // Taken after the whole reply has been read; the test relies on the entry being recorded by
    // then.
    const std::vector<std::string> shown = t.view.Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown.back().find("] six (::1)"), std::string::npos) << shown.back();
}

TEST_F(BindAddress, ReadAgainAtEveryReset) {
    WriteSettings("BindAddress=127.0.0.2\r\n");
    ASSERT_TRUE(StartCommand(server));
    EXPECT_EQ(ConnectTo("127.0.0.1", port), -1);
    WriteSettings("BindAddress=127.0.0.1\r\n");
    ASSERT_TRUE(ResetCommand(server));
    EXPECT_EQ(Untagged(RootFrom("127.0.0.1", port)), Page("ROOT"));
    EXPECT_EQ(ConnectTo("127.0.0.2", port), -1);
}

// A reset from one address to every address on the same port, where the socket in force
// holds the port until it is closed, still takes the new address.
TEST_F(BindAddress, EveryAddressOnTheSamePortTakesThePortOver) {
    WriteSettings("BindAddress=127.0.0.1\r\n");
    ASSERT_TRUE(StartCommand(server));
    EXPECT_EQ(ConnectTo("127.0.0.2", port), -1);
    WriteSettings("");
    const StartResult reset = ResetCommand(server);
    EXPECT_TRUE(reset.running && !reset.kept) << reset.reason;
    EXPECT_EQ(Untagged(RootFrom("127.0.0.2", port)), Page("ROOT"));
}

// When every address cannot be had even once the socket in force has let go of the port
// (another program listens on 127.0.0.2 there), the reset listens on the address in
// force again and says why in one line.
TEST_F(BindAddress, EveryAddressHeldByAnotherProgramFallsBackToTheAddressInForce) {
    WriteSettings("BindAddress=127.0.0.1\r\n");
    ASSERT_TRUE(StartCommand(server));
    const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(other, 0);
    const int on = 1;
    setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.2", &at.sin_addr);
    ASSERT_EQ(bind(other, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(other, 1), 0);
    WriteSettings("");
    const StartResult reset = ResetCommand(server);
    close(other);
    EXPECT_TRUE(reset.running && reset.kept);
    const std::vector<std::string> shown = t.view.Shown();
    ASSERT_FALSE(shown.empty());
    // "... bind: Address already in use (今の設定のままです)"
    EXPECT_NE(shown.back().find(": bind: " + std::string(strerror(EADDRINUSE)) +
                                " (\x8D\xA1\x82\xCC\x90\xDD\x92\xE8\x82\xCC\x82\xDC\x82\xDC\x82\xC5\x82\xB7)"),
              std::string::npos)
        << shown.back();
    EXPECT_EQ(*t.settings.bindAddress.Get(), "127.0.0.1");
    EXPECT_EQ(Untagged(RootFrom("127.0.0.1", port)), Page("ROOT"));
}

// Unlike "localhost", this value parses as IPv4, so the failure comes from bind itself, and the
// record ends with the system's text for EADDRNOTAVAIL.
TEST_F(BindAddress, AnAddressNotOfThisMachineFailsTheBindNamingIt) {
    WriteSettings("BindAddress=192.0.2.1\r\n");  // a documentation address, never local
    EXPECT_FALSE(StartCommand(server));
    ASSERT_FALSE(t.view.Shown().empty());
    EXPECT_NE(t.view.Shown().back().find(": bind 192.0.2.1: Cannot assign requested address"),
              std::string::npos)
        << t.view.Shown().back();
}

}  // namespace
