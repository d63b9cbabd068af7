// kestavord's arguments (usage and its exit status, --help, --version, --check beside a running
// room) and what its SIGHUP reads: the real binary in a copy of the sample site.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "daemon.h"
#include "platform/profile.h"
#include "platform/version.h"
#include "support/server_rig.h"

namespace {

constexpr int kWait = 10;  // seconds; every wait below ends by itself
const std::string kUsage =
    "使い方: kestavord [--check | list | participants | refusals | remove ID | "
    "refuse {ADDRESS[/BITS]|all-ipv4|all-ipv6} | allow {ADDRESS[/BITS]|all-ipv4|all-ipv6} | "
    "-h | --help | --version]\n";

ProgramRun Kestavord(const std::vector<std::string>& arguments) {
    return RunKestavord(arguments);
}

TEST(KestavordArguments, HelpPrintsTheUsageAndAnythingElseIsRefused) {
    TempDir dir;
    const int port = FreePort();
    InstallSite(dir, port);
    WorkingDirectory in(dir.path);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;  // standard error, whole
    } cases[] = {
        {{"--help"}, 0, ""},
        {{"-h"}, 0, ""},
        {{"--version"}, 0, ""},
        {{"--hlep"}, 2, "kestavord: 知らない引数です: --hlep\n" + kUsage},
        {{"-v"}, 2, "kestavord: 知らない引数です: -v\n" + kUsage},
        {{""}, 2, "kestavord: 知らない引数です: \n" + kUsage},
        {{"--check", "now"}, 2, "kestavord: 引数の数が違います: --check\n" + kUsage},
        {{"--help", "--check"}, 2, "kestavord: 引数の数が違います: -h, --help\n" + kUsage},
        {{"remove"}, 2, "kestavord: 引数の数が違います: remove ID\n" + kUsage},
        {{"refuse", "192.0.2.1", "192.0.2.2"}, 2,
         "kestavord: 引数の数が違います: refuse {ADDRESS[/BITS]|all-ipv4|all-ipv6}\n" + kUsage},
        {{"list", "all"}, 2, "kestavord: 引数の数が違います: list\n" + kUsage},
        // Operands the command line can judge by itself are judged before any socket.
        {{"remove", "abc"}, 2, "kestavord: 行の番号ではありません: abc\n" + kUsage},
        {{"remove", "-1"}, 2, "kestavord: 行の番号ではありません: -1\n" + kUsage},
        {{"remove", "12x"}, 2, "kestavord: 行の番号ではありません: 12x\n" + kUsage},
        {{"refuse", "300.1.2.3"}, 2, "kestavord: アドレスでもプレフィックスでもありません: 300.1.2.3\n" + kUsage},
        {{"refuse", "日本"}, 2, "kestavord: アドレスでもプレフィックスでもありません: 日本\n" + kUsage},
        {{"allow", "a\nlist"}, 2, "kestavord: アドレスでもプレフィックスでもありません: a list\n" + kUsage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const ProgramRun run = Kestavord(c.arguments);
        EXPECT_EQ(run.status, c.status);  // -1: it served the room instead
        EXPECT_EQ(run.err, c.err);
        if (c.arguments.front() == "--version") EXPECT_EQ(run.out, "kestavord " KESTAVOR_VERSION "\n");
        else if (c.status == 0) EXPECT_EQ(run.out.substr(0, kUsage.size()), kUsage);
        else EXPECT_EQ(run.out, "");
        EXPECT_LT(ConnectLoopback(port), 0);  // nothing was started
    }
}

// As `nginx -t` beside a running nginx: the room goes on as it was, whatever the check finds.
TEST(KestavordCheck, ReadsTheSiteBesideARunningRoomAndLeavesItAlone) {
    TempDir dir;
    const int port = FreePort();
    Daemon daemon;
    ASSERT_TRUE(daemon.StartSite(dir, port)) << daemon.output;
    WorkingDirectory in(dir.path);
    const std::string fine = "kestavord: ./Kestavor.ini とテンプレートに問題はありません (ポート " +
                             std::to_string(port) + " は試していません)\n";
    const ProgramRun ok = Kestavord({"--check"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err, fine);

    ASSERT_TRUE(ProfileWriteText(dir.File("Kestavor.ini"), "Server", {{"Session", "0"}}));
    std::filesystem::remove(dir.File("Talk.html"));
    const ProgramRun bad = Kestavord({"--check"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "kestavord: テンプレートを読み込めません: Talk.html: " +
                           std::string(std::strerror(ENOENT)) + "\nkestavord: ポート " +
                           std::to_string(port) + " で起動できません: Session が 1 未満です (0)\n"
                           "kestavord: ./Kestavor.ini: 起動できない問題が見つかりました\n");
    EXPECT_EQ(bad.out, "");

    EXPECT_EQ(Exchange(port, "GET / HTTP/1.0\r\n\r\n").substr(0, 15), "HTTP/1.0 200 OK");
    const int status = daemon.Stop(SIGTERM, kWait);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(CountOf(daemon.output, "サーバー停止"), 1) << daemon.output;  // the SIGTERM's only
}

// `systemctl reload` applies an edited template and [Option], and the room keeps its lines.
TEST(KestavordReload, AHangUpAppliesTheTemplatesAndOptionsAndKeepsTheLines) {
    TempDir dir;
    const int port = FreePort();
    Daemon daemon;
    ASSERT_TRUE(daemon.StartSite(dir, port)) << daemon.output;
    Exchange(port, "GET /log?Name=a&Msg=before HTTP/1.0\r\n\r\n");
    std::size_t after = 0;
    ASSERT_TRUE(daemon.WaitFor(" : before ", kWait, &after)) << daemon.output;

    WriteFile(dir.File("Log.html"), "EDITED <!--%Log%-->");
    ASSERT_TRUE(ProfileWriteText(dir.File("Kestavor.ini"), "Option", {{"TalkLogD", "0"}}));
    kill(daemon.pid, SIGHUP);
    ASSERT_TRUE(daemon.WaitFor("サーバー起動\n", kWait, &after, after)) << daemon.output;
    const std::string log = Exchange(port, "GET /log?Name=a&Msg=after HTTP/1.0\r\n\r\n");
    EXPECT_NE(log.find("\r\n\r\nEDITED "), std::string::npos) << log.substr(0, 200);
    EXPECT_NE(log.find("before"), std::string::npos);
    // An entry is still shown; the Talk line before it is not, as TalkLogD=0 says.
    Exchange(port, "GET /top?Name=b HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(daemon.WaitFor("[入室] b ", kWait, nullptr, after)) << daemon.output;
    EXPECT_EQ(daemon.output.find(" : after ", after), std::string::npos) << daemon.output;
    daemon.Stop(SIGTERM, kWait);
}

}  // namespace
