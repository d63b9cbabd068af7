// The real kestavord in a copy of the sample installation: what it prints, what it
// serves, and how it answers the operator's signals and a port already taken.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "browser_driver.h"
#include "daemon.h"
#include "http/host_address.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/socket_library.h"
#include "support/server_rig.h"

namespace {

constexpr int kWait = 10;  // seconds; every wait below ends by itself

std::string AddressLine(int port) {
    return "http://" + HostAddress() + ":" + std::to_string(port) + "/\n";
}

// The lines a successful start prints, in order, from `from`; the position after them.
bool WaitForStart(Daemon& daemon, int port, std::size_t* after, std::size_t from = 0) {
    return daemon.WaitFor("サーバー起動\n" + AddressLine(port), kWait, after, from);
}

bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

struct Installed : ::testing::Test {
    TempDir dir;
    int port = FreePort();
    Daemon daemon;
    void SetUp() override {
        InstallSite(dir, port);
        ASSERT_TRUE(daemon.Start(dir.path)) << DaemonPath();
    }
};

TEST_F(Installed, StartsAtOnceAndServesTheRoom) {
    std::size_t after = 0;
    ASSERT_TRUE(WaitForStart(daemon, port, &after)) << daemon.output;
    std::string library = std::string("通信ライブラリ: ") + SocketLibraryDescription() + "\n";
    EXPECT_EQ(daemon.output, library + "サーバー起動\n" + AddressLine(port));

    std::string root = Exchange(port, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(Untagged(root), Page(ReadFile(dir.File("Root.html"))));

    // 太郎 posts こんにちは as a browser on a Shift_JIS page sends it.
    std::string body = "Name=%91%BE%98Y&Msg=%82%B1%82%F1%82%C9%82%BF%82%CD&Col=%23c0392b";
    std::string log = Exchange(port, "POST /log HTTP/1.0\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(CountOf(log, "\x91\xBE\x98Y &gt \x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD"), 1);
    ASSERT_TRUE(daemon.WaitFor(")\n", kWait, nullptr, after)) << daemon.output;
    std::string talk = "太郎 (127.0.0.1) : こんにちは (";  // the sample names the address
    EXPECT_EQ(daemon.output.substr(after, talk.size()), talk);

    // A pipe is not a terminal: no colour codes.
    EXPECT_EQ(daemon.output.find('\x1b'), std::string::npos);
    EXPECT_TRUE(ExitedWith(daemon.Stop(SIGTERM, kWait), 0));
}

TEST_F(Installed, StopSignalsStopTheServerAndExitZero) {
    for (int stop : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stop);
        if (stop != SIGTERM) {
            port = FreePort();
            InstallSite(dir, port);
            ASSERT_TRUE(daemon.Start(dir.path));
        }
        std::size_t after = 0;
        ASSERT_TRUE(WaitForStart(daemon, port, &after)) << daemon.output;
        int status = daemon.Stop(stop, kWait);
        EXPECT_TRUE(ExitedWith(status, 0)) << status;
        EXPECT_EQ(daemon.output.substr(after), "サーバー停止\n");
        EXPECT_LT(ConnectLoopback(port), 0);
        daemon.output.clear();
    }
}

// A restart begins the room anew at the same ring version and generation: a tag that
// the earlier process handed out must not match the new one's pages.
TEST_F(Installed, PageTagsOfAnEarlierProcessAreStale) {
    ASSERT_TRUE(WaitForStart(daemon, port, nullptr)) << daemon.output;
    const std::string tag = PageTagOf(Exchange(port, "GET /log HTTP/1.0\r\n\r\n"));
    ASSERT_FALSE(tag.empty());
    const std::string conditional = "GET /log HTTP/1.0\r\nIf-None-Match: " + tag + "\r\n\r\n";
    EXPECT_EQ(Exchange(port, conditional), NotModified(tag));
    EXPECT_TRUE(ExitedWith(daemon.Stop(SIGTERM, kWait), 0));

    daemon.output.clear();
    ASSERT_TRUE(daemon.Start(dir.path));
    ASSERT_TRUE(WaitForStart(daemon, port, nullptr)) << daemon.output;
    const std::string reply = Exchange(port, conditional);
    const std::string now = PageTagOf(reply);
    EXPECT_NE(now, tag);
    EXPECT_EQ(reply.substr(0, TaggedPage(now, "").size()), TaggedPage(now, ""));  // the page
    EXPECT_TRUE(ExitedWith(daemon.Stop(SIGTERM, kWait), 0));
}

TEST_F(Installed, HangUpResetsOnceAndRereadsTheServerSettings) {
    std::size_t after = 0;
    ASSERT_TRUE(WaitForStart(daemon, port, &after)) << daemon.output;

    int moved = FreePort();
    ASSERT_TRUE(ProfileWriteText(dir.File("Kestavor.ini"), "Server",
                                 {{"Port", std::to_string(moved).c_str()}}));
    kill(daemon.pid, SIGHUP);
    std::size_t restarted = 0;
    ASSERT_TRUE(WaitForStart(daemon, moved, &restarted, after)) << daemon.output;
    EXPECT_EQ(daemon.output.substr(after),
              "サーバー停止\nサーバー起動\n" + AddressLine(moved));

    EXPECT_LT(ConnectLoopback(port), 0);  // the old listening socket is closed
    EXPECT_EQ(Exchange(moved, "GET / HTTP/1.0\r\n\r\n").substr(0, 15), "HTTP/1.0 200 OK");
    EXPECT_TRUE(ExitedWith(daemon.Stop(SIGTERM, kWait), 0));
}

TEST_F(Installed, StopLeavesAfterTheGracePeriodWhileAWorkerStillServes) {
    daemon.Stop(SIGTERM, kWait);
    // A page larger than the socket buffers: its worker stays in its send until the
    // browser reads, and this one never reads past the first bytes.
    WriteFile(dir.File("Root.html"), std::string(16 * 1024 * 1024, 'r'));
    daemon.output.clear();
    ASSERT_TRUE(daemon.Start(dir.path));
    std::size_t after = 0;
    ASSERT_TRUE(WaitForStart(daemon, port, &after)) << daemon.output;
    const int browser = ConnectLoopback(port);
    ASSERT_GE(browser, 0);
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(send(browser, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    char first[15];
    ASSERT_EQ(recv(browser, first, sizeof first, MSG_WAITALL), 15);  // being served
    EXPECT_EQ(std::string(first, 15), "HTTP/1.0 200 OK");

    int status = daemon.Stop(SIGTERM, kWait);
    EXPECT_TRUE(ExitedWith(status, 0)) << status;
    EXPECT_EQ(daemon.output.substr(after), "サーバー停止\n");
    close(browser);
}

// Whoever reads the log may go away (`kestavord | head`); the room must not go with it.
TEST_F(Installed, KeepsServingWhenItsOutputIsGone) {
    ASSERT_TRUE(WaitForStart(daemon, port, nullptr)) << daemon.output;
    close(daemon.out);
    daemon.out = -1;
    std::string post = "GET /log?Name=taro&Msg=hello HTTP/1.0\r\n\r\n";  // logs a Talk line
    EXPECT_EQ(Exchange(port, post).substr(0, 15), "HTTP/1.0 200 OK");
    EXPECT_EQ(Exchange(port, "GET / HTTP/1.0\r\n\r\n").substr(0, 15), "HTTP/1.0 200 OK");
    EXPECT_TRUE(ExitedWith(daemon.Stop(SIGTERM, kWait), 0));
}

TEST(Kestavord, ColoursItsLinesOnATerminal) {
    TempDir dir;
    int port = FreePort();
    InstallSite(dir, port);
    Daemon daemon;
    ASSERT_TRUE(daemon.Start(dir.path, true));
    EXPECT_TRUE(daemon.WaitFor("\x1b[32mサーバー起動\x1b[0m", kWait)) << daemon.output;
    EXPECT_TRUE(ExitedWith(daemon.Stop(SIGTERM, kWait), 0));
}

// The record "ポート <port> で起動できません: <reason>". A failed start prints it on
// standard output (the log) after the start error and once more on standard error; the
// two streams share the test's pipe in no fixed order, so this takes the standard error
// line out of `output` and says whether it was there exactly once.
bool TakeStandardErrorLine(std::string& output, int port, const std::string& reason) {
    const std::string line =
        "kestavord: ポート " + std::to_string(port) + " で起動できません: " + reason + "\n";
    if (CountOf(output, line) != 1) return false;
    output.erase(output.find(line), line.size());
    return true;
}

std::string StartErrorLines(int port, const std::string& reason) {
    return "サーバー起動エラー!!\nポート " + std::to_string(port) + " で起動できません: " +
           reason + "\n";
}

// The records of a log file without the time each begins with, which must be there:
// "YYYY-MM-DD HH:MM:SS ", a digit wherever this shape has a 9.
std::string WithoutRecordTimes(const std::string& file) {
    const std::string shape = "9999-99-99 99:99:99 ";
    std::string kept;
    for (std::size_t at = 0, end; (end = file.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string record = file.substr(at, end + 2 - at);
        bool timed = record.size() > shape.size();
        for (std::size_t i = 0; timed && i < shape.size(); ++i)
            timed = shape[i] == '9' ? std::isdigit(static_cast<unsigned char>(record[i])) != 0
                                    : record[i] == shape[i];
        kept += timed ? record.substr(shape.size()) : "(no time) " + record;
    }
    return kept;
}

// As on a Japanese desktop too: the reason is the C locale's, and the log file's records
// are code page 932.
TEST(Kestavord, ExitsWithOneWhenThePortIsTaken) {
    for (const char* lang : {"LANG=C", "LANG=ja_JP.UTF-8"}) {
        SCOPED_TRACE(lang);
        int status = 0;
        TempDir dir;
        Daemon daemon;
        daemon.environment = {lang};
        int port = 0;
        {
            const PortBlocker blocker;
            ASSERT_TRUE(blocker.listening);
            port = blocker.port;
            InstallSite(dir, blocker.port);
            ASSERT_TRUE(ProfileWriteText(dir.File("Kestavor.ini"), "Option",
                                         {{"SystemLogF", "1"}, {"LogPath", "kestavor.log"}}));
            ASSERT_TRUE(daemon.Start(dir.path));
            status = daemon.Stop(0, kWait);
        }

        EXPECT_TRUE(ExitedWith(status, 1)) << status;
        const std::string reason = "bind: Address already in use";
        EXPECT_TRUE(TakeStandardErrorLine(daemon.output, port, reason)) << daemon.output;
        std::string library = std::string("通信ライブラリ: ") + SocketLibraryDescription() + "\n";
        EXPECT_EQ(daemon.output, library + StartErrorLines(port, reason));

        const std::string file = ReadFile(dir.File("kestavor.log"));
        EXPECT_TRUE(DecodesAsCp932(file));
        std::string records = library + StartErrorLines(port, reason);
        for (std::size_t at = 0; (at = records.find('\n', at)) != std::string::npos; at += 2)
            records.insert(at, "\r");
        // The sample's records begin with their time.
        EXPECT_EQ(WithoutRecordTimes(file), Utf8ToCp932(records));
    }
}

// What a start would refuse, `kestavord --check` refuses beside the running room (the
// address tried with port 0, Session read as the start reads it and counted against the
// running server's descriptor limit); and a hang-up on such a file, as on anything the
// check cannot know, leaves the room serving with the settings in force and says why in
// one line. Today's main ended the process, with nothing listening.
TEST_F(Installed, AResetThatCannotStartLeavesTheRoomServingAndTheCheckSaysSoFirst) {
    std::size_t after = 0;
    ASSERT_TRUE(WaitForStart(daemon, port, &after)) << daemon.output;
    const std::string ini = dir.File("Kestavor.ini");
    const std::string before = ReadFile(ini);
    const struct {
        const char* key;
        const char* value;
        std::string reason;
    } cases[] = {
        {"BindAddress", "203.0.113.1", "bind 203.0.113.1: " + std::string(std::strerror(EADDRNOTAVAIL))},
        {"BindAddress", "fe80::1", "bind fe80::1: " + std::string(std::strerror(EINVAL))},
        {"Session", "99999999999", "Session 99999999999 は範囲外の数です"},
        {"Session", "0", "Session が 1 未満です (0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        WriteFile(ini, before);
        ASSERT_TRUE(ProfileWriteText(ini, "Server", {{c.key, c.value}}));
        const std::string refused = "ポート " + std::to_string(port) + " で起動できません: " + c.reason;
        {
            WorkingDirectory in(dir.path);
            const ProgramRun check = RunKestavord({"--check"});
            EXPECT_EQ(check.status, 1);
            EXPECT_EQ(check.err, "kestavord: " + refused + "\nkestavord: ./Kestavor.ini: 起動できない問題が見つかりました\n");
        }
        kill(daemon.pid, SIGHUP);
        const std::string kept = refused + " (今の設定のままです)\n";
        ASSERT_TRUE(daemon.WaitFor(kept, kWait, nullptr, after)) << daemon.output;
        EXPECT_EQ(daemon.output.substr(after), kept);
        after = daemon.output.size();
        EXPECT_EQ(Exchange(port, "GET / HTTP/1.0\r\n\r\n").substr(0, 15), "HTTP/1.0 200 OK");
    }
    // A Session beyond the running server's own limit (raised to its hard one at start).
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    WriteFile(ini, before);
    ASSERT_TRUE(ProfileWriteText(ini, "Server", {{"Session", "2000000000"}}));
    {
        WorkingDirectory in(dir.path);
        const ProgramRun check = RunKestavord({"--check"});
        EXPECT_EQ(check.status, 1);
        EXPECT_NE(check.err.find("Session 2000000000 にはファイル記述子が足りません (上限 " +
                                 std::to_string(limit.rlim_max) + ", 必要 "),
                  std::string::npos)
            << check.err;
    }
    WriteFile(ini, before);
    EXPECT_TRUE(ExitedWith(daemon.Stop(SIGTERM, kWait), 0));
}

TEST(Kestavord, SaysOnceWhatItCannotReadOrWrite) {
    TempDir dir;
    int port = FreePort();
    InstallSite(dir, port);
    std::filesystem::remove(dir.File("Talk.html"));
    ASSERT_TRUE(ProfileWriteText(dir.File("Kestavor.ini"), "Option",
                                 {{"SystemLogF", "1"}, {"TalkLogF", "1"}, {"LogPath", "gone/k.log"}}));
    Daemon daemon;
    ASSERT_TRUE(daemon.Start(dir.path));
    std::size_t after = 0;
    ASSERT_TRUE(WaitForStart(daemon, port, &after)) << daemon.output;
    for (int i = 0; i < 3; ++i) Exchange(port, "GET /log?Name=n&Msg=m" + std::to_string(i) + " HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(daemon.WaitFor(" : m2 ", kWait, nullptr, after)) << daemon.output;
    EXPECT_TRUE(ExitedWith(daemon.Stop(SIGTERM, kWait), 0));

    const std::string library = std::string("通信ライブラリ: ") + SocketLibraryDescription() + "\n";
    const std::string unread = "テンプレートを読み込めません: Talk.html: No such file or directory\n";
    EXPECT_EQ(daemon.output.substr(0, library.size()), library);
    EXPECT_EQ(CountOf(daemon.output, unread), 1) << daemon.output;
    const std::string cannotWrite = "ログファイルに書き込めません: gone/k.log: No such file or directory\n";
    EXPECT_EQ(CountOf(daemon.output, "ログファイル"), 1) << daemon.output;
    EXPECT_EQ(CountOf(daemon.output, cannotWrite), 1) << daemon.output;
    EXPECT_EQ(CountOf(daemon.output, "テンプレート"), 1) << daemon.output;
    // The file was never written, and the log file's line is not one of its records.
    EXPECT_FALSE(std::filesystem::exists(dir.File("gone")));
}

}  // namespace

namespace {

// 名前#秘密 and 名前#別, as a Shift_JIS page's form sends them.
constexpr const char* kTripped = "%96%BC%91O%23%94%E9%96%A7";
constexpr const char* kOtherSecret = "%96%BC%91O%23%95%CA";

// The Talk page's "名前◆" and the code after it, and the name its form carries on.
struct TalkName {
    std::string shown, carried;
};
TalkName EnterWith(int port, const char* name) {
    const std::string page = Exchange(port, std::string("GET /top?Name=") + name + " HTTP/1.0\r\n\r\n");
    const std::string mark = Utf8ToCp932("名前◆"), form = "name=\"Name\" value=\"";
    const std::size_t shown = page.find(mark), carried = page.find(form);
    if (shown == std::string::npos || carried == std::string::npos) return {};
    const std::size_t from = carried + form.size();
    return {page.substr(shown, mark.size() + 10), page.substr(from, page.find('"', from) - from)};
}

}  // namespace

// The sample site turns trips on: kestavord's screen and its list show 名前◆ and the
// code, never the secret nor the pass the form carries; a restart keeps the code.
TEST_F(Installed, ATripKeepsItsCodeAcrossARestartAndNeverShowsItsSecret) {
    std::size_t after = 0;
    ASSERT_TRUE(WaitForStart(daemon, port, &after)) << daemon.output;
    const TalkName first = EnterWith(port, kTripped);
    ASSERT_FALSE(first.shown.empty());
    const std::string body = "Name=" + FormValue(Cp932ToUtf8(first.carried)) + "&Msg=hello";
    Exchange(port, "POST /log HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\n\r\n" + body);
    const std::string shown = Cp932ToUtf8(first.shown);
    ASSERT_TRUE(daemon.WaitFor(shown + " (127.0.0.1) : hello (", kWait)) << daemon.output;
    const std::string pass = first.carried.substr(first.carried.find("##") + 2);
    const ProgramRun list = [&] {
        WorkingDirectory inDir(dir.path);
        return RunKestavord({"list"});
    }();
    EXPECT_EQ(CountOf(list.out, "\t" + shown + "\t"), 2) << list.out;  // the entry and the line
    for (const std::string& output : {daemon.output, list.out, ReadFile(dir.File("refused.txt"))}) {
        EXPECT_EQ(CountOf(output, "秘密"), 0) << output;
        EXPECT_EQ(CountOf(output, pass), 0) << output;
    }
    EXPECT_NE(EnterWith(port, kOtherSecret).shown, first.shown);

    EXPECT_TRUE(ExitedWith(daemon.Stop(SIGTERM, kWait), 0));
    const std::size_t before = daemon.output.size();
    ASSERT_TRUE(daemon.Start(dir.path));
    ASSERT_TRUE(WaitForStart(daemon, port, nullptr, daemon.output.size() < before ? 0 : before))
        << daemon.output;
    EXPECT_EQ(EnterWith(port, kTripped).shown, first.shown);
    EXPECT_EQ(EnterWith(port, kTripped).carried, first.carried);
}
