// End to end in a real browser: headless Chromium, driven by e2e_browser.js, enters the
// room served by kestavord with a Japanese name and posts a Japanese line, which must
// come back in the log as the same characters, once. Loopback only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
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

TEST(Browser, JapaneseNameAndLineComeBackOnceAsTheSameCharacters) {
    std::string node = FindInPath("node");
    if (access(kChromium, X_OK) != 0 || node.empty()) {
        GTEST_SKIP() << "needs " << kChromium << " and node";
    }
    const std::string name = "太郎";
    const std::string message = "こんにちは！表示とソフト、ｶﾅも";  // trail bytes 0x5C, half-width kana

    TempDir dir;
    int port = FreePort();
    Daemon daemon;
    ASSERT_TRUE(daemon.StartSite(dir, port)) << daemon.output;

    std::vector<std::string> args = {node, SourceDir() + "/tests/headless/e2e_browser.js",
                                     kChromium, "http://127.0.0.1:" + std::to_string(port) + "/",
                                     dir.File("profile"), name, message};
    if (geteuid() == 0) args.push_back("--no-sandbox");  // Chromium refuses root otherwise
    int status = 0;
    std::string seen = RunProgram(args, kDriverSeconds, &status);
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
