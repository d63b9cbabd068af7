// End to end in a real browser: headless Chromium, driven by e2e_browser.js, enters the
// room served by kestavord with a Japanese name and posts a Japanese line, which must
// come back in the log as the same characters, once; another client's lines must show
// in the open Talk page live, and the room must still work with scripts off. Loopback only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "browser_driver.h"
#include "daemon.h"
#include "platform/codepage.h"

namespace {

const std::string kName = "太郎";
const std::string kMessage = "こんにちは！表示とソフト、ｶﾅも";  // trail bytes 0x5C, half-width kana
const std::string kOtherName = "花子";
const std::string kOtherMessage = "ただいま、ソフト";

// A number in a driver's report ("key":123.5), or -1 when absent.
double ReportNumber(const std::string& report, const std::string& key) {
    std::size_t at = report.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::stod(report.substr(at + key.size() + 3));
}

struct BrowserRoom : ::testing::Test {
    TempDir dir;
    int port = FreePort();
    Daemon daemon;

    void SetUp() override {
        REQUIRE_BROWSER_TOOLS();
        ASSERT_TRUE(daemon.StartSite(dir, port)) << daemon.output;
    }

    DriverRun Drive(const std::string& mode) {
        return RunBrowserDriver(
            "e2e_browser.js",
            {mode, "http://127.0.0.1:" + std::to_string(port) + "/", kName, kMessage,
             "Name=" + FormValue(kOtherName) + "&Msg=" + FormValue(kOtherMessage),
             kOtherName + " > " + kOtherMessage},
            dir);
    }

    // The browser's post reached the server once, as the characters it was given.
    void ExpectPostedOnce() {
        // The sample's Talk records name the address.
        EXPECT_TRUE(daemon.WaitFor(kName + " (127.0.0.1) : " + kMessage + " (", 5)) << daemon.output;
        EXPECT_EQ(CountOf(daemon.output, "[入室] " + kName + " (127.0.0.1) by "), 1)
            << daemon.output;
        EXPECT_EQ(CountOf(daemon.output, kName + " (127.0.0.1) : "), 1) << daemon.output;
        EXPECT_TRUE(WIFEXITED(daemon.Stop(SIGTERM, 10)));
    }
};

TEST_F(BrowserRoom, LinesArriveLiveWithoutReloadingThePageOrItsLog) {
    DriverRun run = Drive("live");
    ASSERT_TRUE(run.ok) << run.report;
    const std::string& seen = run.report;

    // The participant's own post: sent in Shift_JIS, shown once, box emptied, still typing.
    EXPECT_EQ(ReportText(seen, "hiddenName"), kName) << seen;
    EXPECT_NE(seen.find("\"cleared\":true"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"focused\":true"), std::string::npos) << seen;
    EXPECT_EQ(CountOf(seen, kMessage), 1) << seen;
    EXPECT_EQ(CountOf(seen, kName + " > " + kMessage), 1) << seen;
    std::string log = Exchange(port, "GET /log HTTP/1.0\r\n\r\n");
    std::string colour = ReportText(seen, "colour");
    ASSERT_FALSE(colour.empty()) << seen;
    EXPECT_NE(log.find("<FONT COLOR=\"" + colour + "\">" + Utf8ToCp932(kName + " &gt " + kMessage)),
              std::string::npos);

    // Another client's lines: within the driver's 2 s, announced, and with neither the
    // page nor its frame reloaded; a reader scrolled down keeps his line where it was.
    EXPECT_GE(ReportNumber(seen, "liveMs"), 0) << seen;
    EXPECT_LE(ReportNumber(seen, "liveMs"), 2000) << seen;
    EXPECT_NE(seen.find("\"announced\":true"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"atTop\":true"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"unreloaded\":true"), std::string::npos) << seen;
    EXPECT_GT(ReportNumber(seen, "scrolledTo"), 0) << seen;
    EXPECT_NE(seen.find("\"readLineKept\":true"), std::string::npos) << seen;
    EXPECT_NEAR(ReportNumber(seen, "readTopAfter"), ReportNumber(seen, "readTopBefore"), 1.0)
        << seen;
    const std::string others = kOtherName + " (127.0.0.1) : " + kOtherMessage + " #";
    EXPECT_TRUE(daemon.WaitFor(others + "14 (", 5)) << daemon.output;
    EXPECT_EQ(CountOf(daemon.output, others), 14);
    ExpectPostedOnce();
}

TEST_F(BrowserRoom, WithoutScriptsTheLogRefreshesItselfAndPostsLandInIt) {
    DriverRun run = Drive("noscript");
    ASSERT_TRUE(run.ok) << run.report;  // the driver saw the other line after a refresh
    EXPECT_EQ(ReportText(run.report, "target"), "log") << run.report;
    EXPECT_NE(run.report.find("\"pageUnreloaded\":true"), std::string::npos) << run.report;
    EXPECT_EQ(CountOf(run.report, kName + " > " + kMessage), 1) << run.report;
    EXPECT_EQ(CountOf(run.report, kOtherName + " > " + kOtherMessage + " #1"), 1) << run.report;
    ExpectPostedOnce();
}

}  // namespace
