// kestavord's operator commands against the real server in a copy of the sample site:
// every command through the socket, what a refusal does to a post and that it outlives a
// restart, the socket's life (mode, a stale file replaced, one in use left alone, removed
// at the end), and a user outside the socket's group turned away.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "daemon.h"
#include "operator/operator_connections.h"
#include "operator/operator_requests.h"
#include "operator/operator_socket.h"
#include "platform/profile.h"
#include "support/server_rig.h"

namespace {

constexpr int kWait = 10;  // seconds; every wait below ends by itself
const std::string kDenied =
    "kestavord: サーバーに届きません。試したソケット:\n"
    "kestavord:   ./kestavord.sock: connect: Permission denied\n"
    "kestavord: 操作者のグループ (Kestavor.ini の OperatorGroup、パッケージでは adm) に入るか、root "
    "で実行してください\n";

// kestavord with `arguments` in the working directory, as `user` when one is given
// (setpriv; its groups only its own).
ProgramRun Kestavord(const std::vector<std::string>& arguments, const char* user = nullptr) {
    if (user == nullptr) return RunKestavord(arguments);
    return RunKestavord(arguments, {"/usr/bin/setpriv", std::string("--reuid=") + user,
                                    std::string("--regid=") + user, "--clear-groups"});
}

std::vector<std::vector<std::string>> Records(const std::string& out) {
    std::vector<std::vector<std::string>> records;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::size_t at = 0;
        for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
            fields.push_back(line.substr(at, tab - at));
        fields.push_back(line.substr(at));
        records.push_back(fields);
    }
    return records;
}

std::string Post(int port, const std::string& query) {
    return Exchange(port, "GET /log?" + query + " HTTP/1.0\r\n\r\n").substr(0, 12);
}

struct KestavordOperated : ::testing::Test {
    TempDir dir;
    int port = FreePort();
    Daemon daemon;
    std::size_t started = 0;
    void SetUp() override {
        ASSERT_TRUE(daemon.StartSite(dir, port)) << daemon.output;
        started = daemon.output.size();
    }
    // Stops the server: true when it exited 0 and took its socket file with it.
    bool StopsAndRemovesTheSocket() {
        const int status = daemon.Stop(SIGTERM, kWait);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
               !std::filesystem::exists(dir.File("kestavord.sock"));
    }
};

TEST_F(KestavordOperated, EveryCommandThroughTheSocket) {
    WorkingDirectory in(dir.path);
    struct stat file {};
    ASSERT_EQ(lstat(dir.File("kestavord.sock").c_str(), &file), 0);
    EXPECT_TRUE(S_ISSOCK(file.st_mode));
    EXPECT_EQ(file.st_mode & 07777, 0660u);  // the test runs with umask 022 or looser

    // 太郎 enters; 花子 posts a tab, a line break and a backslash; 太郎 posts こんにちは.
    ASSERT_EQ(Exchange(port, "GET /top?Name=%91%BE%98Y HTTP/1.0\r\nUser-Agent: probe\t1\r\n\r\n")
                  .substr(0, 12), "HTTP/1.0 200");
    ASSERT_EQ(Post(port, "Name=%89%D4%8Eq&Msg=a%09b%0Ac%5C"), "HTTP/1.0 200");
    ASSERT_EQ(Post(port, "Name=%91%BE%98Y&Msg=%82%B1%82%F1%82%C9%82%BF%82%CD"), "HTTP/1.0 200");

    const ProgramRun list = Kestavord({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err, "");
    const auto lines = Records(list.out);
    ASSERT_EQ(lines.size(), 3u) << list.out;
    for (const auto& line : lines) ASSERT_EQ(line.size(), 6u) << list.out;
    const std::vector<std::vector<std::string>> expected = {
        {"talk", "127.0.0.1", "太郎", "こんにちは"},
        {"talk", "127.0.0.1", "花子", "a\\tb\\nc\\\\"},
        {"entry", "127.0.0.1", "太郎", ""},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::vector<std::string>(lines[i].begin() + 2, lines[i].end()), expected[i]);
        EXPECT_EQ(lines[i][1].size(), 19u) << lines[i][1];  // YYYY-MM-DD HH:MM:SS
    }
    EXPECT_GT(std::stoull(lines[0][0]), std::stoull(lines[1][0]));

    const ProgramRun participants = Kestavord({"participants"});
    EXPECT_EQ(participants.status, 0) << participants.err;
    const auto seen = Records(participants.out);
    ASSERT_EQ(seen.size(), 2u) << participants.out;
    EXPECT_EQ(seen[0][0], "太郎");
    EXPECT_EQ(seen[0][4], "1");  // lines posted
    EXPECT_EQ(seen[0][5], "probe\\t1");  // the header's value without the blank after its colon
    EXPECT_EQ(seen[1][0], "花子");

    // Removing 花子's line: the page and the list no longer have it; a second time, nothing.
    const std::string id = lines[1][0];
    ProgramRun removed = Kestavord({"remove", id});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out + removed.err, "");
    EXPECT_EQ(CountOf(Exchange(port, "GET /log HTTP/1.0\r\n\r\n"), "\x89\xD4\x8Eq"), 0);
    EXPECT_EQ(Records(Kestavord({"list"}).out).size(), 2u);
    removed = Kestavord({"remove", id});
    EXPECT_EQ(removed.status, 1);
    EXPECT_EQ(removed.err, "kestavord: 行 " + id + " はありません\n");

    // What the server does not do says why and exits 1; its reasons are UTF-8 too.
    const ProgramRun notRefused = Kestavord({"allow", "192.0.2.1"});
    EXPECT_EQ(notRefused.status, 1);
    EXPECT_EQ(notRefused.out, "");
    EXPECT_EQ(notRefused.err, "kestavord: 192.0.2.1 は拒否していません\n");

    EXPECT_TRUE(daemon.WaitFor("[管理] 行 " + id + " (127.0.0.1) を削除しました 操作: user root (uid 0) "
                               "名前: 花子\n",
                               kWait, nullptr, started))
        << daemon.output;
    EXPECT_EQ(CountOf(daemon.output, "[管理]"), 1) << daemon.output;
    EXPECT_TRUE(StopsAndRemovesTheSocket());
}

TEST_F(KestavordOperated, ARefusalTurnsPostsAwayAndOutlivesARestart) {
    WorkingDirectory in(dir.path);
    const ProgramRun refused = Kestavord({"refuse", "127.0.0.0/8"});
    EXPECT_EQ(refused.status, 0) << refused.err;
    EXPECT_EQ(Kestavord({"refuse", "127.0.0.0/8"}).status, 1);  // already
    EXPECT_EQ(Post(port, "Name=bot&Msg=x"), "HTTP/1.0 403");
    EXPECT_EQ(Kestavord({"refusals"}).out, "127.0.0.0/8\n");
    EXPECT_EQ(Kestavord({"list"}).out, "");
    ASSERT_TRUE(daemon.WaitFor("[管理] 127.0.0.0/8 を拒否しました 操作: user root (uid 0)\n", kWait))
        << daemon.output;

    // A reset keeps the socket and reads the rules again from the file.
    const std::size_t beforeReset = daemon.output.size();
    kill(daemon.pid, SIGHUP);
    ASSERT_TRUE(daemon.WaitFor("サーバー起動\n", kWait, nullptr, beforeReset)) << daemon.output;
    EXPECT_EQ(Kestavord({"refusals"}).out, "127.0.0.0/8\n");

    // Killed, the server leaves its socket file behind; the next one replaces it.
    daemon.Stop(SIGKILL, kWait);
    EXPECT_TRUE(std::filesystem::exists(dir.File("kestavord.sock")));
    daemon.output.clear();
    ASSERT_TRUE(daemon.Start(dir.path));
    ASSERT_TRUE(daemon.WaitFor("サーバー起動\n", kWait)) << daemon.output;
    EXPECT_EQ(CountOf(daemon.output, "操作用ソケット"), 0) << daemon.output;
    EXPECT_EQ(Post(port, "Name=bot&Msg=x"), "HTTP/1.0 403");
    EXPECT_EQ(Kestavord({"refusals"}).out, "127.0.0.0/8\n");

    const ProgramRun allowed = Kestavord({"allow", "127.0.0.0/8"});
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_EQ(Post(port, "Name=bot&Msg=x"), "HTTP/1.0 200");
    EXPECT_EQ(Kestavord({"refusals"}).out, "");
    EXPECT_TRUE(StopsAndRemovesTheSocket());
}

TEST_F(KestavordOperated, ASecondServerLeavesTheSocketInUseAlone) {
    InstallSite(dir, FreePort());  // the same directory, another port
    Daemon second;
    ASSERT_TRUE(second.Start(dir.path));
    EXPECT_TRUE(second.WaitFor("操作用ソケット kestavord.sock を作れません: 別のサーバーが使っています\n",
                               kWait))
        << second.output;
    EXPECT_TRUE(second.WaitFor("サーバー起動\n", kWait)) << second.output;  // the room still runs
    EXPECT_TRUE(WIFEXITED(second.Stop(SIGTERM, kWait)));
    {
        WorkingDirectory in(dir.path);
        EXPECT_EQ(Kestavord({"list"}).status, 0);  // the first server's socket is still there
    }
    EXPECT_TRUE(StopsAndRemovesTheSocket());
}

int ConnectTo(const std::string& path) {
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(client);
        return -1;
    }
    return client;
}

std::string ReadToEnd(int client) {
    std::string bytes;
    char buffer[4096];
    for (long got; (got = recv(client, buffer, sizeof buffer, 0)) > 0;) bytes.append(buffer, got);
    return bytes;
}

// Whether `client` has anything to read (or has been closed) right now.
bool Readable(int client) {
    pollfd wait{client, POLLIN, 0};
    return poll(&wait, 1, 0) > 0;
}

// Silent clients, all but one of the connections served at once, keep nobody out: a
// command is answered while each of them still waits for its request (not after they
// were dropped), and they are still served. A client that sends nothing is dropped when
// its time is up; one that sends more than a request line, or no request the server
// knows, gets told so.
TEST_F(KestavordOperated, SilentAndOversizedClientsHoldNothingUp) {
    WorkingDirectory in(dir.path);
    std::vector<int> silent;
    for (std::size_t i = 0; i + 1 < kOperatorConnectionsAtOnce; ++i) {
        silent.push_back(ConnectTo("kestavord.sock"));
        ASSERT_GE(silent.back(), 0);
    }
    const ProgramRun list = Kestavord({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    for (int client : silent) EXPECT_FALSE(Readable(client));  // not yet answered, nor dropped
    send(silent[0], "refusals\n", 9, MSG_NOSIGNAL);
    EXPECT_EQ(ReadToEnd(silent[0]), "0 0\n");
    EXPECT_EQ(ReadToEnd(silent[1]), "1 0\n時間内に要求が届きませんでした\n");
    for (int client : silent) close(client);

    const struct {
        std::string request, reply;
    } cases[] = {
        {std::string(4096, 'x'), "1 0\n要求が長すぎます\n"},
        {"remove 12x\n", "1 0\n行の番号ではありません: 12x\n"},
        {"list all\n", "1 0\n知らない要求です: list all\n"},
        {"li", "1 0\n要求が途中で切れています\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 16));
        const int client = ConnectTo("kestavord.sock");
        ASSERT_GE(client, 0);
        send(client, c.request.data(), c.request.size(), MSG_NOSIGNAL);
        shutdown(client, SHUT_WR);
        EXPECT_EQ(ReadToEnd(client), c.reply);
        close(client);
    }
    EXPECT_EQ(Exchange(port, "GET / HTTP/1.0\r\n\r\n").substr(0, 12), "HTTP/1.0 200");
    EXPECT_TRUE(StopsAndRemovesTheSocket());
}

// A stop does not wait for a client that does not read its reply: the reply, larger
// than the socket takes at once, is cut at the stop. The wait for the exit is shorter
// than the time the reply would otherwise be given (kOperatorRequestSeconds).
TEST_F(KestavordOperated, AStopDoesNotWaitForAClientThatDoesNotRead) {
    WorkingDirectory in(dir.path);
    const std::string agent(1000, 'a'), name(400, 'n');
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(Exchange(port, "GET /top?Name=" + std::to_string(i) + name +
                                     " HTTP/1.0\r\nUser-Agent: " + agent + "\r\n\r\n")
                      .substr(0, 12),
                  "HTTP/1.0 200");
    }
    const int client = ConnectTo("kestavord.sock");
    ASSERT_GE(client, 0);
    send(client, "participants\n", 13, MSG_NOSIGNAL);
    pollfd begun{client, POLLIN, 0};
    ASSERT_EQ(poll(&begun, 1, kWait * 1000), 1);  // the reply is being sent
    EXPECT_TRUE(daemon.Stop(SIGTERM, kOperatorRequestSeconds - 2) >= 0) << "the stop waited";
    const std::string got = ReadToEnd(client);
    close(client);
    OperatorReply reply;
    EXPECT_FALSE(ReadReply(got, reply)) << got.size() << " bytes: the reply was not cut";
    EXPECT_FALSE(std::filesystem::exists(dir.File("kestavord.sock")));
}

// Root in the test; the client runs as nobody, outside the socket's group.
TEST_F(KestavordOperated, AUserOutsideTheGroupIsTurnedAway) {
    std::filesystem::permissions(dir.path, std::filesystem::perms(0755));
    WorkingDirectory in(dir.path);
    ProgramRun run = Kestavord({"refuse", "192.0.2.1"}, "65534");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, kDenied);

    // Past the file's mode (opened by hand), the server's own check turns it away.
    std::filesystem::permissions(dir.File("kestavord.sock"), std::filesystem::perms(0666));
    for (const char* command : {"refuse", "list"}) {
        SCOPED_TRACE(command);
        run = Kestavord(command == std::string("list") ? std::vector<std::string>{"list"}
                                                       : std::vector<std::string>{command, "192.0.2.1"},
                        "65534");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "kestavord: user nobody (uid 65534) はこのルームを操作できません: できるのは "
                           "root、サーバーのユーザー (uid 0) とグループ root の一員だけです\n");
    }
    EXPECT_EQ(Kestavord({"refusals"}).out, "");
    EXPECT_FALSE(std::filesystem::exists(dir.File("refused.txt")) &&
                 ReadFile(dir.File("refused.txt")).find("192.0.2.1") != std::string::npos);
    EXPECT_TRUE(StopsAndRemovesTheSocket());
    EXPECT_EQ(CountOf(daemon.output, "[管理]"), 0) << daemon.output;
}

// The operators' group: the socket file's own (from a set-group-ID directory), or
// OperatorGroup's, granted through an ACL entry. Its members are answered and named in
// the record; others do not get through the file's permissions.
TEST(KestavordOperator, TheOperatorsGroupIsAnswered) {
    const struct {
        const char* name;
        bool setGroupIdDirectory;
        const char* operatorGroup;
        const char* failure;  // the start's System line about the group, if any
    } cases[] = {
        {"set-group-ID directory", true, nullptr, nullptr},
        {"OperatorGroup", false, "nogroup", nullptr},
        {"unknown OperatorGroup", false, "no-such-group",
         "操作用ソケット kestavord.sock のグループを no-such-group にできません: そのグループはありません\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        if (c.setGroupIdDirectory) {
            ASSERT_EQ(chown(dir.path.c_str(), static_cast<uid_t>(-1), 65534), 0);
            ASSERT_EQ(chmod(dir.path.c_str(), 02755), 0);
        }
        const int port = FreePort();
        InstallSite(dir, port);
        if (c.operatorGroup != nullptr) {
            ASSERT_TRUE(ProfileWriteText(dir.File("Kestavor.ini"), "Server",
                                         {{"OperatorGroup", c.operatorGroup}}));
        }
        Daemon daemon;
        ASSERT_TRUE(daemon.Start(dir.path));
        ASSERT_TRUE(daemon.WaitFor("サーバー起動\n", kWait)) << daemon.output;
        const std::string said = c.failure != nullptr ? c.failure : "操作用ソケット";
        EXPECT_EQ(CountOf(daemon.output, said), c.failure != nullptr ? 1 : 0) << daemon.output;
        struct stat file {};
        ASSERT_EQ(lstat(dir.File("kestavord.sock").c_str(), &file), 0);
        EXPECT_EQ(file.st_mode & 0777, 0660u);

        WorkingDirectory in(dir.path);
        const std::string denied = kDenied;
        const ProgramRun member = Kestavord({"refuse", "192.0.2.1"}, "65534");
        if (c.failure == nullptr) {
            EXPECT_EQ(member.status, 0) << member.err;
            EXPECT_TRUE(daemon.WaitFor(
                "[管理] 192.0.2.1 を拒否しました 操作: user nobody (uid 65534)\n", kWait))
                << daemon.output;
        } else {
            EXPECT_EQ(member.status, 1);
            EXPECT_EQ(member.err, denied);
        }
        const ProgramRun outsider = Kestavord({"allow", "192.0.2.1"}, "65533");
        EXPECT_EQ(outsider.status, 1);
        EXPECT_EQ(outsider.err, denied);
        EXPECT_EQ(Kestavord({"refusals"}).out, c.failure == nullptr ? "192.0.2.1\n" : "");
        EXPECT_TRUE(WIFEXITED(daemon.Stop(SIGTERM, kWait)));
    }
}

// No server, or a socket file that nothing answers on (not a socket, or left by a
// server that was killed): the next socket is tried, and what was tried is said, with
// what to do; exit 1.
TEST(KestavordOperator, SaysWhichSocketsWereTriedWhenNoServerAnswers) {
    ASSERT_FALSE(std::filesystem::exists(kServiceOperatorSocket));  // no packaged service here
    const std::string service = std::string("kestavord:   ") + kServiceOperatorSocket +
                                ": connect: No such file or directory\n";
    const std::string hint =
        "kestavord: サーバーが動いているサイトのフォルダー (Kestavor.ini のあるところ) で実行してください\n";
    for (const char* left : {"nothing", "a file", "a stale socket"}) {
        SCOPED_TRACE(left);
        TempDir dir;
        WorkingDirectory in(dir.path);
        std::string tried;
        if (left == std::string("a file")) {
            WriteFile(dir.File("kestavord.sock"), "");
            tried = "kestavord:   ./kestavord.sock: connect: Connection refused\n";
        } else if (left == std::string("a stale socket")) {
            const int stale = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "kestavord.sock");
            ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            ASSERT_EQ(listen(stale, 1), 0);
            close(stale);  // as a killed server leaves it
            tried = "kestavord:   ./kestavord.sock: connect: Connection refused\n";
        }
        const ProgramRun run = Kestavord({"list"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "kestavord: サーバーに届きません。試したソケット:\n" + tried + service + hint);
    }
}

// A socket that another user serves, in a folder anyone may write: the command sends it
// nothing and believes nothing from it, unless that user is the one running the command.
TEST(KestavordOperator, ASocketServedByAnotherUserIsNotBelieved) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 01777), 0);
    int ready[2], told[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(told), 0);
    const pid_t forger = fork();
    ASSERT_GE(forger, 0);
    if (forger == 0) {
        // nobody's server: answers two connections with a forged reply, then says how
        // many request bytes it was given.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", dir.File("kestavord.sock").c_str());
        if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            chmod(address.sun_path, 0666) != 0 || listen(listener, 4) != 0)
            _exit(3);
        if (write(ready[1], "r", 1) != 1) _exit(4);
        long given = 0;
        for (int served = 0; served < 2; ++served) {
            pollfd wait{listener, POLLIN, 0};
            if (poll(&wait, 1, kWait * 1000) != 1) break;
            const int client = accept(listener, nullptr, nullptr);
            char buffer[512];
            pollfd readable{client, POLLIN, 0};
            if (poll(&readable, 1, kWait * 1000) == 1) given += std::max<long>(0, read(client, buffer, sizeof buffer));
            send(client, "0 7\nforged\n", 11, MSG_NOSIGNAL);
            close(client);
        }
        const std::string count = std::to_string(given);
        _exit(write(told[1], count.data(), count.size()) > 0 ? 0 : 5);
    }
    close(ready[1]);
    close(told[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);

    WorkingDirectory in(dir.path);
    const ProgramRun root = Kestavord({"refuse", "203.0.113.5"});
    EXPECT_EQ(root.status, 1);
    EXPECT_EQ(root.out, "");
    EXPECT_EQ(root.err, "kestavord: ./kestavord.sock のサーバーは user nobody (uid 65534) が動かしている"
                        "ので、要求を送りません (信用するのは root、このコマンドを実行したユーザー (uid 0)、"
                        "パッケージのサービスのユーザー kestavord のサーバーです)\n");
    const ProgramRun itself = Kestavord({"list"}, "65534");  // its own user's server: believed
    EXPECT_EQ(itself.status, 0) << itself.err;
    EXPECT_EQ(itself.out, "forged\n");

    char count[32] = {};
    EXPECT_GT(read(told[0], count, sizeof count - 1), 0);
    EXPECT_EQ(std::string(count), "5");  // "list\n" alone: root's request never left
    int status = 0;
    EXPECT_EQ(waitpid(forger, &status, 0), forger);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(ready[0]);
    close(told[0]);
}

}  // namespace
