#include "http/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "chat/message_ring.h"
#include "chat/moderation.h"
#include "http/host_address.h"
#include "http/test_room.h"
#include "program/server_commands.h"
#include "support/record_texts.h"
#include "support/server_rig.h"
#include "support/test_support.h"

namespace {

int OpenDescriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

const char kRoot[] = "GET / HTTP/1.0\r\n\r\n";
const char kLog[] = "GET /log HTTP/1.0\r\n\r\n";
// A Log page that keeps its worker in its send while a HoldPage client reads nothing.
const std::string kLargeLog(kLargePageBytes, 'L');

// "ポート <port> で起動できません: <reason>"
std::string StartErrorText(int port, const std::string& reason) {
    return "\x83|\x81[\x83g " + std::to_string(port) +
           " \x82\xC5\x8BN\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1: " + reason;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.SetTemplate(TemplateId::Root, "ROOT");
        t.SetTemplate(TemplateId::Log, "LOG");
        auto record = [](void* self, bool running) {
            static_cast<std::vector<bool>*>(self)->push_back(running);
        };
        SetRunningStateListener(server, record, &states);
        t.WriteServerSettings(port, 5, 5);
    }
    void TearDown() override {
        StopServer(server);
        EXPECT_TRUE(WaitForWorkers(server, 20000));
    }
    std::string AddressLine(int p) const {
        return "http://" + HostAddress() + ":" + std::to_string(p) + "/";
    }
    // Waits (bounded) until the address line is the last one shown: it comes from the
    // lookup's own thread.
    bool WaitForTheAddress() {
        const std::string line = AddressLine(port);
        for (int i = 0; i < 10000; ++i) {
            const std::vector<std::string> shown = t.view.Shown();
            if (!shown.empty() && shown.back() == line) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    TestRoom t;
    Server server{t.room};
    std::vector<bool> states;
    int port = FreePort();
};

TEST_F(ServerTest, StartServeStopWithTheirLogLines) {
    ASSERT_TRUE(StartCommand(server));
    ASSERT_TRUE(WaitForTheAddress());
    EXPECT_EQ(Untagged(Exchange(port, kRoot)), Page("ROOT"));
    EXPECT_EQ(Exchange(port, "GET /x HTTP/1.0\r\n\r\n").substr(0, 22), "HTTP/1.0 404 Not Found");
    StopServer(server);
    StopServer(server);  // nothing runs: no second stop line
    EXPECT_EQ(ConnectLoopback(port), -1);
    EXPECT_EQ(t.view.Shown(), (std::vector<std::string>{kServerStarted, AddressLine(port), kServerStopped}));
    EXPECT_EQ(states, (std::vector<bool>{false, true, false, false}));
}

TEST_F(ServerTest, ResetRightAfterServingBindsTheSamePortAgain) {
    ASSERT_TRUE(StartCommand(server));
    ASSERT_TRUE(WaitForTheAddress());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Untagged(Exchange(port, kRoot)), Page("ROOT"));
    ASSERT_TRUE(ResetCommand(server));  // the served connections still sit in TIME_WAIT
    ASSERT_TRUE(WaitForTheAddress());
    EXPECT_EQ(Untagged(Exchange(port, kRoot)), Page("ROOT"));
    EXPECT_EQ(t.view.Shown(), (std::vector<std::string>{kServerStarted, AddressLine(port), kServerStopped,
                                                        kServerStarted, AddressLine(port)}));
}

// A reset may bring other templates or formats: no page tag of the run before it holds.
TEST_F(ServerTest, AResetMakesEveryEarlierPageTagStale) {
    ASSERT_TRUE(StartCommand(server));
    const std::string tag = PageTagOf(Exchange(port, kLog));
    ASSERT_FALSE(tag.empty());
    const std::string conditional = "GET /log HTTP/1.0\r\nIf-None-Match: " + tag + "\r\n\r\n";
    EXPECT_EQ(Exchange(port, conditional), NotModified(tag));
    ASSERT_TRUE(ResetCommand(server));
    const std::string reply = Exchange(port, conditional);
    const std::string now = PageTagOf(reply);
    EXPECT_NE(now, tag);
    EXPECT_EQ(reply, TaggedPage(now, "LOG"));
}

// The tag counts the template set alone: a stop and a start that re-read the formats, and
// no template, keep a client's page valid, as its bytes are the same. Today's main added
// a count of the formats' loads, so the page went stale.
TEST_F(ServerTest, AStartThatReadsOnlyTheFormatsKeepsThePageTag) {
    ASSERT_TRUE(StartCommand(server));
    const std::string tag = PageTagOf(Exchange(port, kLog));
    ASSERT_FALSE(tag.empty());
    StopServer(server);
    WriteFile(t.settings.filePath, "[Server]\r\nPort=" + std::to_string(port) +
                                       "\r\nSession=5\r\nTimeout=5\r\n[Format]\r\nEntryMessage=%s!\r\n");
    ASSERT_TRUE(StartCommand(server));
    const std::string conditional = "GET /log HTTP/1.0\r\nIf-None-Match: " + tag + "\r\n\r\n";
    EXPECT_EQ(Exchange(port, conditional), NotModified(tag));
}

// A start that fails says why in one record after the start error, naming the port,
// and keeps nothing open: nobody listens on the port, and the next start binds it.
TEST_F(ServerTest, FailedStartSaysWhyAndReleasesThePort) {
    struct Case {
        const char* name;
        int session;
        bool portTaken;
        std::string reason;
    } cases[] = {
        {"port taken", 5, true, "bind: " + std::string(strerror(EADDRINUSE))},
        // "Session が 1 未満です (0)"
        {"no sessions", 0, false, "Session \x82\xAA 1 \x96\xA2\x96\x9E\x82\xC5\x82\xB7 (0)"},
        {"sessions below 0", -3, false,
         "Session \x82\xAA 1 \x96\xA2\x96\x9E\x82\xC5\x82\xB7 (-3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.view.Forget();
        t.WriteServerSettings(port, c.session, 5);
        const int before = OpenDescriptors();
        {
            std::optional<PortBlocker> other;
            if (c.portTaken) {
                ASSERT_TRUE(other.emplace(port).listening);
            }
            EXPECT_FALSE(StartCommand(server));
            EXPECT_EQ(t.view.Shown(),
                      (std::vector<std::string>{kServerStartError, StartErrorText(port, c.reason)}));
            EXPECT_EQ(states.back(), false);
            if (!c.portTaken) {
                EXPECT_EQ(ConnectLoopback(port), -1) << "the failed start still listens";
                EXPECT_TRUE(CanListenOn(port));
            }
        }
        EXPECT_EQ(OpenDescriptors(), before);
    }
    StopServer(server);
    EXPECT_EQ(t.view.Shown().size(), 2u);  // no stop line after a failed start
    t.WriteServerSettings(port, 5, 5);
    EXPECT_TRUE(StartCommand(server));
    EXPECT_EQ(Untagged(Exchange(port, kRoot)), Page("ROOT"));
}

TEST_F(ServerTest, PortUsesItsLow16Bits) {
    t.WriteServerSettings(port + 65536, 5, 5);
    ASSERT_TRUE(StartCommand(server));
    ASSERT_TRUE(WaitForTheAddress());
    EXPECT_EQ(Untagged(Exchange(port, kRoot)), Page("ROOT"));
    ASSERT_EQ(t.view.Shown().size(), 2u);
    EXPECT_EQ(t.view.Shown()[1], AddressLine(port));
}

TEST_F(ServerTest, RoundTripOfAnEntryAndAPost) {
    t.SetTemplate(TemplateId::Talk, "TALK <!--%Name%-->");
    t.SetTemplate(TemplateId::Log, "<!--%Log%-->");
    ASSERT_TRUE(StartCommand(server));
    ASSERT_TRUE(WaitForTheAddress());
    EXPECT_EQ(Exchange(port, "GET /top?Name=taro HTTP/1.0\r\nUser-Agent: Mozilla/4.0\r\n\r\n"),
              Page("TALK taro"));
    const std::string page = Exchange(
        port, "POST /log HTTP/1.0\r\nContent-Length: 19\r\n\r\nName=taro&Msg=a%3Cb");
    EXPECT_NE(page.find("taro &gt a&lt;b <FONT SIZE=1>("), std::string::npos) << page;
    ASSERT_TRUE(WaitForWorkers(server, 10000));
    const std::vector<std::string> shown = t.view.Shown();
    ASSERT_EQ(shown.size(), 4u);
    // "[入室] taro (127.0.0.1) by  Mozilla/4.0"
    EXPECT_EQ(shown[2], "[\x93\xFC\x8E\xBA] taro (127.0.0.1) by  Mozilla/4.0");
    EXPECT_EQ(shown[3].rfind("taro : a<b (", 0), 0u) << shown[3];
}

// Sends `request` from the loopback address `source` and returns the whole reply.
std::string ExchangeFrom(const char* source, int port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        SendText(fd, request);
        reply = ReadAll(fd, 5);
    }
    close(fd);
    return reply;
}

// nginx on the same machine passes the participant's address as the last element of
// X-Forwarded-For; only the proxy named in the settings is believed, and only while named.
TEST_F(ServerTest, TheTrustedProxyNamesTheParticipant) {
    t.SetTemplate(TemplateId::Talk, "TALK");
    const std::string settings = "[Server]\r\nPort=" + std::to_string(port) +
                                 "\r\nSession=5\r\nTimeout=5\r\n";
    WriteFile(t.settings.filePath, settings + "TrustedProxy=127.0.0.1\r\n");
    ASSERT_TRUE(StartCommand(server));
    const std::string enter =
        "GET /top?Name=p HTTP/1.0\r\nX-Forwarded-For: 198.51.100.7, 203.0.113.9\r\n\r\n";
    EXPECT_EQ(ExchangeFrom("127.0.0.1", port, enter), Page("TALK"));
    EXPECT_EQ(ExchangeFrom("127.0.0.2", port, enter), Page("TALK"));
    WriteFile(t.settings.filePath, settings);  // the key removed, then a reset
    ASSERT_TRUE(ResetCommand(server));
    EXPECT_EQ(ExchangeFrom("127.0.0.1", port, enter), Page("TALK"));
    ASSERT_TRUE(WaitForWorkers(server, 10000));
    std::vector<std::string> entries;
    for (const std::string& line : t.view.Shown()) {
        if (line.rfind("[\x93\xFC\x8E\xBA]", 0) == 0) entries.push_back(line);
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"[\x93\xFC\x8E\xBA] p (203.0.113.9)",
                                                 "[\x93\xFC\x8E\xBA] p (127.0.0.2)",
                                                 "[\x93\xFC\x8E\xBA] p (127.0.0.1)"}));
}

// A refused client that sends its whole post and resets the connection at once is still
// refused, and no line is ever stored under an address it did not come from.
TEST_F(ServerTest, AClientThatResetsRightAfterItsPostIsStillRefused) {
    t.SetTemplate(TemplateId::Log, "<!--%Log%-->");
    ASSERT_TRUE(StartCommand(server));
    ASSERT_TRUE(RefuseAddress(t.room, "127.0.0.1", "window").done);
    const std::string post = "POST /log HTTP/1.0\r\nContent-Length: 17\r\n\r\nName=rst&Msg=hide";
    for (int i = 0; i < 50; ++i) {
        const int fd = ConnectLoopback(port);
        ASSERT_GE(fd, 0);
        SendText(fd, post);
        const linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close(fd);
    }
    EXPECT_NE(ExchangeFrom("127.0.0.2", port, post).find("rst &gt hide"), std::string::npos);
    ASSERT_TRUE(WaitForWorkers(server, 10000));
    const std::vector<RingLineInfo> lines = ListRingLines(t.ring);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].address, "127.0.0.2");
}

// A TrustedProxy that names no proxy trusts nobody, and the start says so after its
// line: one that is no address, and an unspecified address, which a peer whose address
// could not be obtained shows as.
TEST_F(ServerTest, ATrustedProxyThatNamesNoProxyIsToldAndTrustsNobody) {
    t.SetTemplate(TemplateId::Talk, "TALK");
    // "は IPv4 アドレスでも IPv6 アドレスでもありません: どのプロキシも信頼しません"
    const std::string noAddress =
        " \x82\xCD IPv4 \x83\x41\x83h\x83\x8C\x83X\x82\xC5\x82\xE0 IPv6 \x83\x41\x83h\x83\x8C"
        "\x83X\x82\xC5\x82\xE0\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1: \x82\xC7\x82\xCC\x83v"
        "\x83\x8D\x83L\x83V\x82\xE0\x90M\x97\x8A\x82\xB5\x82\xDC\x82\xB9\x82\xF1";
    // "は未指定アドレスです: どのプロキシも信頼しません"
    const std::string unspecified =
        " \x82\xCD\x96\xA2\x8Ew\x92\xE8\x83\x41\x83h\x83\x8C\x83X\x82\xC5\x82\xB7: \x82\xC7"
        "\x82\xCC\x83v\x83\x8D\x83L\x83V\x82\xE0\x90M\x97\x8A\x82\xB5\x82\xDC\x82\xB9\x82\xF1";
    const struct {
        const char* proxy;
        std::string said;  // after "TrustedProxy <proxy>"
    } cases[] = {{"localhost", noAddress}, {"0.0.0.0", unspecified}, {"::", unspecified},
                 {"::ffff:0.0.0.0", unspecified}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proxy);
        t.view.Forget();
        WriteFile(t.settings.filePath, "[Server]\r\nPort=" + std::to_string(port) +
                                           "\r\nBindAddress=127.0.0.1\r\nTrustedProxy=" +
                                           c.proxy + "\r\n");
        ASSERT_TRUE(StartCommand(server));
        const std::string enter =
            "GET /top?Name=p HTTP/1.0\r\nX-Forwarded-For: 203.0.113.9\r\n\r\n";
        EXPECT_EQ(ExchangeFrom("127.0.0.1", port, enter), Page("TALK"));
        ASSERT_TRUE(WaitForWorkers(server, 10000));
        EXPECT_EQ(t.view.Shown(),
                  (std::vector<std::string>{kServerStarted, "TrustedProxy " + std::string(c.proxy) + c.said,
                                            "http://127.0.0.1:" + std::to_string(port) + "/",
                                            "[\x93\xFC\x8E\xBA] p (127.0.0.1)"}));
        StopServer(server);
    }
}

// A Port whose low 16 bits are 0 listens where the kernel chose; the start names that
// port in its result and its address line, and a reset keeps it.
TEST_F(ServerTest, APortOfZeroIsTheKernelsChoiceAndTheStartNamesIt) {
    for (const char* configured : {"0", "abc", "65536"}) {
        SCOPED_TRACE(configured);
        t.view.Forget();
        WriteFile(t.settings.filePath, "[Server]\r\nPort=" + std::string(configured) +
                                           "\r\nBindAddress=127.0.0.1\r\n");
        const StartResult started = StartCommand(server);
        ASSERT_TRUE(started);
        ASSERT_NE(started.port, 0);
        EXPECT_EQ(ServedPort(server), started.port);
        EXPECT_EQ(Untagged(Exchange(started.port, kRoot)), Page("ROOT"));
        const std::string line = "http://127.0.0.1:" + std::to_string(started.port) + "/";
        EXPECT_EQ(t.view.Shown(), (std::vector<std::string>{kServerStarted, line}));
        const StartResult reset = ResetCommand(server);
        EXPECT_EQ(reset.port, started.port);
        EXPECT_EQ(t.view.Shown().back(), line);
        StopServer(server);
        EXPECT_EQ(ServedPort(server), 0);
    }
}

TEST_F(ServerTest, OneSessionServesConnectionsOneAfterAnother) {
    t.WriteServerSettings(port, 1, 10);
    ASSERT_TRUE(StartCommand(server));
    const int first = HoldConnection(port, "GET /log?Name=a&Msg=first HTTP/1.0");
    ASSERT_GE(first, 0);
    ASSERT_TRUE(WaitForBusy(server, 1));
    const int second = ConnectLoopback(port);  // waits in the listen queue
    ASSERT_GE(second, 0);
    SendText(second, "GET /log?Name=b&Msg=second HTTP/1.0\r\n\r\n");
    EXPECT_FALSE(Answered(second, 300));

    EXPECT_EQ(ReleaseConnection(first), Page("LOG"));
    EXPECT_EQ(ReadAll(second), Page("LOG"));
    close(second);
    ASSERT_TRUE(WaitForWorkers(server, 10000));
    const std::vector<std::string> lines = t.RingLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("second"), std::string::npos);  // newest first
    EXPECT_NE(lines[1].find("first"), std::string::npos);
}

// A page being sent is sent to its end; a connection whose request is not in goes at
// once, with no reply.
TEST_F(ServerTest, StopLetsAPageBeingSentFinishAndDropsARequestNotIn) {
    t.SetTemplate(TemplateId::Log, kLargeLog);
    ASSERT_TRUE(StartCommand(server));
    const int held = HoldPage(port, kLog);
    ASSERT_GE(held, 0);
    const int partial = HoldConnection(port);
    ASSERT_GE(partial, 0);
    ASSERT_TRUE(WaitForBusy(server, 2));
    StopServer(server);
    EXPECT_EQ(ConnectLoopback(port), -1);
    EXPECT_TRUE(Untagged(ReadHeldPage(held)) == Page(kLargeLog));
    EXPECT_EQ(ReadAll(partial), "");
    close(partial);
    EXPECT_TRUE(WaitForWorkers(server, 10000));
}

TEST_F(ServerTest, StopEndsAnAcceptorThatWaitsForASlot) {
    t.SetTemplate(TemplateId::Log, kLargeLog);
    t.WriteServerSettings(port, 1, 10);
    ASSERT_TRUE(StartCommand(server));
    const int held = HoldPage(port, kLog);  // takes the only slot
    ASSERT_GE(held, 0);
    ASSERT_TRUE(WaitForBusy(server, 1));

    // The stop runs here, on the control thread; the reader lets a stuck stop end.
    std::atomic<bool> stopped{false};
    bool stopCameFirst = false;
    std::string reply;
    std::thread reader([&] {
        stopCameFirst = WaitUntil([&] { return stopped.load(); });
        reply = ReadHeldPage(held);
    });
    StopServer(server);
    stopped = true;
    reader.join();
    EXPECT_TRUE(stopCameFirst) << "the stop waited for the held connection";
    EXPECT_TRUE(Untagged(reply) == Page(kLargeLog));
}

TEST_F(ServerTest, AnEarlierRunsWorkersLeaveTheLaterRunsSlotsAlone) {
    t.SetTemplate(TemplateId::Log, kLargeLog);
    t.WriteServerSettings(port, 1, 10);
    ASSERT_TRUE(StartCommand(server));
    const int old = HoldPage(port, kLog);  // answered through the reset
    ASSERT_GE(old, 0);
    ASSERT_TRUE(WaitForBusy(server, 1));

    ASSERT_TRUE(ResetCommand(server));
    const int current = HoldConnection(port);  // takes the new run's only slot
    ASSERT_GE(current, 0);
    ASSERT_TRUE(WaitForBusy(server, 2));

    EXPECT_TRUE(Untagged(ReadHeldPage(old)) == Page(kLargeLog));
    ASSERT_TRUE(WaitForBusy(server, 1));
    const int waiting = ConnectLoopback(port);
    ASSERT_GE(waiting, 0);
    SendText(waiting, kRoot);
    EXPECT_FALSE(Answered(waiting, 300)) << "the old run's slot went to the new run";

    EXPECT_EQ(Untagged(ReleaseConnection(current)), Page("ROOT"));
    EXPECT_EQ(Untagged(ReadAll(waiting)), Page("ROOT"));
    close(waiting);
}

TEST_F(ServerTest, BrowserLeavingMidPageLeavesTheServerServing) {
    t.SetTemplate(TemplateId::Log, std::string(4 << 20, 'x'));  // more than socket buffers hold
    ASSERT_TRUE(StartCommand(server));
    for (int round = 0; round < 3; ++round) {
        const int fd = ConnectLoopback(port);
        ASSERT_GE(fd, 0);
        SendText(fd, "GET /log HTTP/1.0\r\n\r\n");
        ASSERT_TRUE(Answered(fd, 5000));
        char some[1024];
        EXPECT_GT(recv(fd, some, sizeof some, 0), 0);
        const linger reset{1, 0};  // close with a reset, as a browser's cancel may
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd);
    }
    EXPECT_EQ(Untagged(Exchange(port, kRoot)), Page("ROOT"));
}

TEST_F(ServerTest, BadAndAbandonedRequestsGetTheirRepliesAndLeakNothing) {
    t.WriteServerSettings(port, 50, 1);
    ASSERT_TRUE(StartCommand(server));
    ASSERT_TRUE(WaitForTheAddress());  // the lookup has closed what it opened
    const int before = OpenDescriptors();

    using namespace std::string_literals;
    struct Case {
        std::string sent;
        enum { KeepOpen, CloseSending, Reset } then;
        std::string reply;  // how the reply starts; empty: not looked at
    } cases[] = {
        {"", Case::KeepOpen, "HTTP/1.0 408 Request Time-out\r\n"},
        {"", Case::CloseSending, "HTTP/1.0 500 Internal Server Error\r\n"},
        {"GET / HT", Case::CloseSending, "HTTP/1.0 500 Internal Server Error\r\n"},
        {"GET / HTTP/1.0\r\nContent-Length: 9\r\n\r\nshort", Case::KeepOpen,
         "HTTP/1.0 408 Request Time-out\r\n"},
        {"\0\xff\xfe\r\n\r\n"s, Case::KeepOpen, "HTTP/1.0 408 Request Time-out\r\n"},
        {std::string(9000, 'A'), Case::KeepOpen, "HTTP/1.0 414 Request-URI Too Long\r\n"},
        {"\r\n\r\n", Case::KeepOpen, "HTTP/1.0 400 Bad Request\r\n"},
        {"BREW /pot HTTP/1.0\r\n\r\n", Case::KeepOpen, "HTTP/1.0 405 Method Not Allowed\r\n"},
        {"GET / HTTP/1.0\r\n", Case::Reset, ""},
        {"GET /log HTTP/1.0\r\n\r\n", Case::Reset, ""},
        {kRoot, Case::KeepOpen, Page("ROOT")},
    };
    std::vector<int> clients;
    for (const Case& c : cases) {
        const int fd = ConnectLoopback(port);
        ASSERT_GE(fd, 0);
        SendText(fd, c.sent);
        if (c.then == Case::CloseSending) shutdown(fd, SHUT_WR);
        if (c.then == Case::Reset) {
            const linger reset{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        clients.push_back(fd);
    }
    for (std::size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(i);
        if (cases[i].then == Case::Reset) {
            close(clients[i]);
            continue;
        }
        std::string reply = ReadAll(clients[i], 10);
        if (!PageTagOf(reply).empty()) reply = Untagged(reply);
        EXPECT_EQ(reply.substr(0, cases[i].reply.size()), cases[i].reply);
        close(clients[i]);
    }
    ASSERT_TRUE(WaitForWorkers(server, 10000));
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(Untagged(Exchange(port, kRoot)), Page("ROOT"));
}

// Each stop closes what its runs opened: the listening socket, the runs' wake-ups, and
// every connection, served, or dropped at the stop while its request is not in, even
// one accepted by the run before a reset. Counted, as nothing else shows such a leak.
TEST_F(ServerTest, StartResetStopCyclesLeaveNoDescriptorOpen) {
    const int before = OpenDescriptors();
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(StartCommand(server));
        ASSERT_TRUE(WaitForTheAddress());  // the lookup has closed what it opened
        EXPECT_EQ(Untagged(Exchange(port, kRoot)), Page("ROOT"));
        const int finished = HoldConnection(port);
        const int dropped = HoldConnection(port);
        ASSERT_GE(finished, 0);
        ASSERT_GE(dropped, 0);
        ASSERT_TRUE(WaitForBusy(server, 2));
        ASSERT_TRUE(ResetCommand(server));
        EXPECT_EQ(Untagged(ReleaseConnection(finished)), Page("ROOT"));  // the reset let it finish
        ASSERT_TRUE(WaitForTheAddress());
        EXPECT_EQ(Untagged(Exchange(port, kRoot)), Page("ROOT"));
        StopServer(server);
        EXPECT_EQ(ReadAll(dropped), "");  // the earlier run's, dropped by the stop
        close(dropped);
        ASSERT_TRUE(WaitForWorkers(server, 10000));
        // An earlier test's address lookup, still out, may hold a socket for a moment.
        EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors() == before; }))
            << OpenDescriptors() - before << " more descriptors than before";
    }
}

// A reset to another port listens there and closes the old socket, as a stop does: a
// request not in yet on it goes at once, with no reply.
TEST_F(ServerTest, AResetToAnotherPortClosesTheOldSocketAndDropsItsUnreadRequests) {
    ASSERT_TRUE(StartCommand(server));
    const int partial = HoldConnection(port);
    ASSERT_GE(partial, 0);
    ASSERT_TRUE(WaitForBusy(server, 1));
    const int other = FreePort();
    t.WriteServerSettings(other, 5, 5);
    const StartResult reset = ResetCommand(server);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset.port, other);
    EXPECT_EQ(ReadAll(partial), "");
    close(partial);
    EXPECT_EQ(ConnectLoopback(port), -1);
    EXPECT_EQ(Untagged(Exchange(other, kRoot)), Page("ROOT"));
}

// Resets on an unchanged address keep the listening socket and let every request in
// flight finish: clients posting all the while see no refusal, no reset and no empty
// reply, and each post is logged once. Session is below the clients, so some wait in the
// listen queue at each reset; a reset comes only once posts have gone on since the last.
TEST_F(ServerTest, ResetsWhileClientsPostLoseNoRequest) {
    WriteFile(t.settings.filePath, "[Server]\r\nPort=" + std::to_string(port) +
                                       "\r\nSession=4\r\nTimeout=5\r\nBindAddress=127.0.0.1\r\n");
    ASSERT_TRUE(StartCommand(server));
    constexpr int kClients = 8;
    constexpr int kResets = 6;
    constexpr int kMostPosts = 4000;  // per client: the loop's bound
    std::atomic<bool> done{false};
    std::atomic<int> posted{0};
    std::atomic<int> failed{0};
    std::vector<int> sent(kClients, 0);
    std::vector<std::string> firstFailure(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int k = 0; k < kMostPosts && !done.load(); ++k) {
                const std::string reply = Exchange(port, "GET /log?Name=c" + std::to_string(c) +
                                                             "&Msg=m" + std::to_string(k) +
                                                             " HTTP/1.0\r\n\r\n");
                sent[c] = k + 1;
                if (reply == Page("LOG")) {
                    ++posted;
                } else if (failed++ == 0 || firstFailure[c].empty()) {
                    firstFailure[c] = "post " + std::to_string(k) + " got \"" + reply + "\"";
                }
            }
        });
    }
    auto postsGoOn = [&] {
        const int before = posted.load();
        return WaitUntil([&] { return posted.load() >= before + 100; });
    };
    int resets = 0;
    for (; resets < kResets && postsGoOn(); ++resets) {
        if (!ResetCommand(server)) break;
    }
    const bool wentOnAfterwards = postsGoOn();
    done = true;
    for (std::thread& client : clients) client.join();
    ASSERT_EQ(resets, kResets) << "the posts stalled, or a reset failed";
    EXPECT_TRUE(wentOnAfterwards);
    EXPECT_EQ(failed.load(), 0) << "of " << failed.load() + posted.load() << " posts; e.g. "
                                << *std::max_element(firstFailure.begin(), firstFailure.end());

    ASSERT_TRUE(WaitForWorkers(server, 10000));
    const std::vector<std::string> shown = t.view.Shown();  // no auto-clear in this room
    std::map<std::string, int> logged;
    for (const std::string& line : shown) {
        const std::size_t end = line.find(" (");
        if (line.rfind('c', 0) == 0 && end != std::string::npos) ++logged[line.substr(0, end)];
    }
    int missing = 0, twice = 0;
    for (int c = 0; c < kClients; ++c) {
        for (int k = 0; k < sent[c]; ++k) {
            const auto found = logged.find("c" + std::to_string(c) + " : m" + std::to_string(k));
            if (found == logged.end()) ++missing;
            else if (found->second != 1) ++twice;
        }
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(twice, 0);
    // Each reset still says that the server stopped and started, and where it listens.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), kServerStopped), kResets);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), kServerStarted), kResets + 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(),
                         "http://127.0.0.1:" + std::to_string(port) + "/"), kResets + 1);
}

TEST_F(ServerTest, AcceptOutOfDescriptorsGivesTheSlotBackAndGoesOn) {
    t.WriteServerSettings(port, 1, 5);
    ASSERT_TRUE(StartCommand(server));
    ASSERT_TRUE(WaitForTheAddress());  // the lookup has closed what it opened
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // `client` took the lowest free number, so no descriptor can be made below this.
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(client) + 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    SendText(client, kRoot);
    const bool answeredWhileTight = Answered(client, 200);  // accepts fail meanwhile
    setrlimit(RLIMIT_NOFILE, &saved);

    ASSERT_TRUE(connected);
    EXPECT_FALSE(answeredWhileTight);
    EXPECT_EQ(Untagged(ReadAll(client)), Page("ROOT"));
    close(client);
}

}  // namespace
