// The room handed from one kestavord process to the next as systemd hands it, without
// systemd: the test is the service manager (a datagram socket named by NOTIFY_SOCKET that
// keeps the descriptors the first process stores), ends the first process, and starts the
// second with those descriptors (LISTEN_FDS, LISTEN_FDNAMES, LISTEN_PID). A request that
// arrives in between must be answered by the second; the lines, their facts and the
// participants must be there; a damaged memory file must be refused whole.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "chat/room_image.h"
#include "daemon.h"
#include "platform/profile.h"
#include "support/page_header.h"

extern char** environ;

namespace {

constexpr int kWait = 10;  // seconds; every wait below ends by itself

// The service manager's side of NOTIFY_SOCKET: every state said, and the store.
struct FakeServiceManager {
    std::string path;
    int fd = -1;
    std::vector<std::string> said;
    std::map<std::string, int> store;

    explicit FakeServiceManager(const TempDir& dir) : path(dir.File("notify.sock")) {
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~FakeServiceManager() {
        for (auto& [name, stored] : store) close(stored);
        if (fd >= 0) close(fd);
    }

    void Take(const std::string& state, const std::vector<int>& fds) {
        said.push_back(state);
        const std::size_t at = state.find("FDNAME=");
        const std::string name = at == std::string::npos ? "" : state.substr(at + 7, state.find('\n', at) - at - 7);
        if (state.find("FDSTOREREMOVE=1") != std::string::npos && store.count(name)) {
            close(store[name]);
            store.erase(name);
        }
        for (int received : fds) {
            if (state.find("FDSTORE=1") == std::string::npos) {
                close(received);
                continue;
            }
            if (store.count(name)) close(store[name]);
            store[name] = received;
        }
    }

    // Reads states until one holds `text` (at or after state `from`); false after kWait.
    bool WaitFor(const std::string& text, std::size_t from = 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWait);
        for (;;) {
            for (std::size_t i = from; i < said.size(); ++i)
                if (said[i].find(text) != std::string::npos) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char data[4096];
            alignas(cmsghdr) char control[CMSG_SPACE(8 * sizeof(int))];
            iovec part{data, sizeof data};
            msghdr message{};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
            if (got < 0) return false;
            std::vector<int> fds;
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
                const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (std::size_t i = 0; i < count; ++i) {
                    int received;
                    std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
                    fds.push_back(received);
                }
            }
            Take(std::string(data, static_cast<std::size_t>(got)), fds);
        }
    }
};

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        if (text.rfind("NOTIFY_SOCKET=", 0) == 0 || text.rfind("LISTEN_", 0) == 0) continue;
        variables.push_back(text);
    }
    variables.insert(variables.end(), extra.begin(), extra.end());
    return variables;
}

// 太郎 (Shift_JIS, %-encoded) and 花子's lines.
constexpr const char* kTaro = "%91%BE%98Y";
constexpr const char* kHanako = "%89%D4%8Eq";

enum class Damage { None, BothSlots };

struct HandoverCase {
    const char* name;
    int signal;     // how the first process ends
    Damage damage;  // done to the memory file in the store before the second starts
    bool roomKept;
};

void PrintTo(const HandoverCase& c, std::ostream* out) { *out << c.name; }

class KestavordHandover : public ::testing::TestWithParam<HandoverCase> {};

TEST_P(KestavordHandover, TheNextProcessGoesOnWithTheRoomAndTheSocket) {
    const HandoverCase& c = GetParam();
    TempDir dir;
    const int port = FreePort();
    InstallSite(dir, port);
    FakeServiceManager manager(dir);
    ASSERT_GE(manager.fd, 0);

    Daemon first;
    first.environment = EnvironmentWith({"NOTIFY_SOCKET=" + manager.path});
    ASSERT_TRUE(first.Start(dir.path));
    ASSERT_TRUE(manager.WaitFor("READY=1")) << first.output;
    EXPECT_TRUE(manager.WaitFor("STATUS=listening on 0.0.0.0:" + std::to_string(port) +
                                "; 0 lines, 0 participants, 0 refused"));
    const std::string entered = std::string("GET /top?Name=") + kTaro + " HTTP/1.0\r\nUser-Agent: probe\r\n\r\n";
    ASSERT_EQ(Exchange(port, entered).substr(0, 12), "HTTP/1.0 200");
    const std::string posted = std::string("GET /log?Name=") + kHanako + "&Msg=line-one HTTP/1.0\r\n\r\n";
    ASSERT_EQ(Exchange(port, posted).substr(0, 12), "HTTP/1.0 200");
    const std::string before = Exchange(port, "GET /log HTTP/1.0\r\n\r\n");
    const std::string tag = PageTagOf(before);
    ASSERT_FALSE(tag.empty());
    ASSERT_TRUE(manager.store.count("room") && manager.store.count("listen"));

    const int ended = first.Stop(c.signal, kWait);
    ASSERT_TRUE(WIFSIGNALED(ended) || WIFEXITED(ended)) << first.output;
    if (c.damage == Damage::BothSlots) {
        const char garbage[] = "damaged from outside";
        const int room = manager.store["room"];
        ASSERT_EQ(pwrite(room, garbage, sizeof garbage, 40), static_cast<ssize_t>(sizeof garbage));
        ASSERT_EQ(pwrite(room, garbage, sizeof garbage, static_cast<off_t>(kRoomSlotSize) + 40),
                  static_cast<ssize_t>(sizeof garbage));
    }
    // Nobody listens now but the stored socket's queue: this request waits there.
    const int waiting = ConnectLoopback(port);
    ASSERT_GE(waiting, 0);
    SendText(waiting, "GET /log HTTP/1.0\r\n\r\n");

    Daemon second;
    second.environment = EnvironmentWith({"NOTIFY_SOCKET=" + manager.path, "LISTEN_FDS=2",
                                          "LISTEN_FDNAMES=listen:room"});
    second.handed = {manager.store["listen"], manager.store["room"]};
    const std::size_t from = manager.said.size();
    ASSERT_TRUE(second.Start(dir.path));
    ASSERT_TRUE(manager.WaitFor("READY=1", from)) << second.output;

    const std::string answered = ReadAll(waiting, kWait);
    close(waiting);
    EXPECT_EQ(answered.substr(0, 15), "HTTP/1.0 200 OK") << second.output;
    // The lines as the page showed them, or none at all.
    const auto body = [](const std::string& reply) { return reply.substr(reply.find("\r\n\r\n")); };
    const std::string after = Exchange(port, "GET /log HTTP/1.0\r\nIf-None-Match: " + tag + "\r\n\r\n");
    EXPECT_EQ(after.substr(0, 15), "HTTP/1.0 200 OK");  // never a 304 from an earlier process
    EXPECT_NE(PageTagOf(after), tag);
    if (c.roomKept) {
        EXPECT_EQ(body(after), body(before));
        EXPECT_EQ(body(answered), body(before));
        EXPECT_TRUE(manager.WaitFor("; 2 lines, 2 participants, 0 refused", from));
        // The screen shows the records in UTF-8.
        EXPECT_TRUE(second.WaitFor("前の部屋を引き継ぎました: 発言 2 件, 参加者 2 人", kWait))
            << second.output;
        // The line's facts and the participants came over: the next line takes the next id.
        WorkingDirectory in(dir.path);
        const ProgramRun list = RunKestavord({"list"});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_EQ(CountOf(list.out, "\t127.0.0.1\t"), 2) << list.out;
        EXPECT_EQ(CountOf(list.out, "line-one"), 1) << list.out;
        EXPECT_EQ(list.out.rfind("2\t", 0), 0u) << list.out;  // newest first, id 2
        const ProgramRun seen = RunKestavord({"participants"});
        EXPECT_EQ(CountOf(seen.out, "\tprobe"), 1) << seen.out;
    } else {
        EXPECT_EQ(CountOf(after, "line-one"), 0);
        const std::string refused = "前の部屋を引き継げません: 検査値が合いません (空の部屋で始めます)";
        EXPECT_TRUE(second.WaitFor(refused, kWait)) << second.output;
        EXPECT_EQ(CountOf(second.output, refused), 1);
        EXPECT_TRUE(manager.WaitFor("; 0 lines, 0 participants, 0 refused", from));
    }
    EXPECT_EQ(WEXITSTATUS(second.Stop(SIGTERM, kWait)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, KestavordHandover,
    ::testing::Values(HandoverCase{"Stopped", SIGTERM, Damage::None, true},
                      HandoverCase{"Killed", SIGKILL, Damage::None, true},
                      HandoverCase{"DamagedFile", SIGTERM, Damage::BothSlots, false}),
    [](const auto& run) { return std::string(run.param.name); });

}  // namespace

namespace {

// A start that fails under a service manager says so in the status line, never READY=1,
// and exits 1 as before.
TEST(KestavordUnderAServiceManager, AFailedStartSaysSoAndIsNeverReady) {
    TempDir dir;
    const int port = FreePort();
    InstallSite(dir, port);
    ProfileWriteText(dir.File("Kestavor.ini"), "Server", {{"Session", "0"}});  // refused at the start
    FakeServiceManager manager(dir);
    ASSERT_GE(manager.fd, 0);

    Daemon daemon;
    daemon.environment = EnvironmentWith({"NOTIFY_SOCKET=" + manager.path});
    ASSERT_TRUE(daemon.Start(dir.path));
    EXPECT_TRUE(manager.WaitFor("STATUS=cannot start on port " + std::to_string(port)));
    const int status = daemon.Stop(0, kWait);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << daemon.output;
    for (const std::string& state : manager.said) EXPECT_EQ(state.find("READY=1"), std::string::npos);
}

}  // namespace
