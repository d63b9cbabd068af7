// End to end in a real browser: headless Chromium, driven by e2e_browser.js, enters the
// room served by kestavord with a Japanese name and posts a Japanese line, which must
// come back in the log as the same characters, once. Loopback only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "daemon.h"
#include "platform/codepage.h"

namespace {

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr int kDriverSeconds = 120;  // the driver gives up after 60

std::string FindInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Runs the driver in a process group of its own, so that a driver past its time is
// ended together with the browser it started. Returns its standard output.
std::string RunDriver(const std::vector<std::string>& args, int* status) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(fds[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string output = ReadAll(fds[0], kDriverSeconds);
    close(fds[0]);
    *status = -1;
    for (int tries = 0; tries < 100; ++tries) {  // up to 5 s for the exit after EOF
        if (waitpid(pid, status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (*status == -1) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    kill(-pid, SIGKILL);  // whatever of the browser may be left
    return output;
}

TEST(Browser, JapaneseNameAndLineComeBackOnceAsTheSameCharacters) {
    std::string node = FindInPath("node");
    if (access(kChromium, X_OK) != 0 || node.empty()) {
        GTEST_SKIP() << "needs " << kChromium << " and node";
    }
    const std::string name = "太郎";
    const std::string message = "こんにちは！表示とソフト、ｶﾅも";  // trail bytes 0x5C, half-width kana

    TempDir dir;
    int port = FreePort();
    InstallSite(dir, port);
    Daemon daemon;
    ASSERT_TRUE(daemon.Start(dir.path));
    ASSERT_TRUE(daemon.WaitFor(":" + std::to_string(port) + "/\n", 10)) << daemon.output;

    std::vector<std::string> args = {node, SourceDir() + "/tests/headless/e2e_browser.js",
                                     kChromium, "http://127.0.0.1:" + std::to_string(port) + "/",
                                     dir.File("profile"), name, message};
    if (geteuid() == 0) args.push_back("--no-sandbox");  // Chromium refuses root otherwise
    int status = 0;
    std::string seen = RunDriver(args, &status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;

    EXPECT_NE(seen.find("\"hiddenName\":\"" + name + "\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"cleared\":true"), std::string::npos) << seen;
    EXPECT_EQ(CountOf(seen, message), 1) << seen;  // once in the refreshed log frame
    EXPECT_EQ(CountOf(seen, name + " > " + message), 1) << seen;

    // The ring holds the Shift_JIS bytes the browser sent, in the colour it chose.
    std::string log = Exchange(port, "GET /log HTTP/1.0\r\n\r\n");
    EXPECT_EQ(CountOf(log, Utf8ToCp932(name + " &gt " + message)), 1);
    std::size_t colour = seen.find("\"colour\":\"");
    ASSERT_NE(colour, std::string::npos) << seen;
    std::string chosen = seen.substr(colour + 10, seen.find('"', colour + 10) - colour - 10);
    EXPECT_NE(log.find("<FONT COLOR=\"" + chosen + "\">" + Utf8ToCp932(name)), std::string::npos);

    EXPECT_TRUE(daemon.WaitFor(name + " : " + message + " (", 5)) << daemon.output;
    EXPECT_EQ(CountOf(daemon.output, "[入室] " + name + " (127.0.0.1) by "), 1) << daemon.output;
    EXPECT_EQ(CountOf(daemon.output, name + " : "), 1) << daemon.output;
    EXPECT_TRUE(WIFEXITED(daemon.Stop(SIGTERM, 10)));
}

}  // namespace
