// Accessibility of the sample room: axe-core, run by a11y_browser.js in headless Chromium,
// finds no violation of any impact on any of the four pages, on a desktop and a phone
// screen, in the light and the dark scheme, with lines in every colour the Talk page
// offers, one in a colour it does not, and one cut short with its tags left open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "browser_driver.h"
#include "daemon.h"

namespace {

void Post(int port, const std::string& body) {
    std::string reply = Exchange(port, "POST /log HTTP/1.0\r\nContent-Length: " +
                                           std::to_string(body.size()) + "\r\n\r\n" + body);
    ASSERT_EQ(reply.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << reply;
}

TEST(BrowserAccessibility, NoAxeViolationOnAnyPageScreenOrScheme) {
    REQUIRE_BROWSER_TOOLS();
    TempDir dir;
    int port = FreePort();
    Daemon daemon;
    ASSERT_TRUE(daemon.StartSite(dir, port)) << daemon.output;

    std::vector<std::string> colours = SitePalette();
    ASSERT_EQ(colours.size(), 6u);
    colours.push_back("#ffff80");  // pale yellow, unreadable on white unless the page steps in
    const std::string name = "Name=" + FormValue("花子");
    for (const std::string& colour : colours)
        Post(port, name + "&Msg=" + FormValue("色の見本 " + colour) + "&Col=" + FormValue(colour));
    Post(port, name + "&Msg=" + std::string(1000, 'x') + "&Col=" + FormValue(colours[1]));
    Post(port, name + "&Msg=" + FormValue("色なし"));

    DriverRun run = RunBrowserDriver(
        "a11y_browser.js",
        {"http://127.0.0.1:" + std::to_string(port) + "/", "Name=" + FormValue("太郎")}, dir);
    ASSERT_TRUE(run.ok) << run.report;
    EXPECT_NE(run.report.find("\"checked\":16,"), std::string::npos) << run.report;
    EXPECT_NE(run.report.find("\"violations\":[]"), std::string::npos) << run.report;
    EXPECT_TRUE(WIFEXITED(daemon.Stop(SIGTERM, 10)));
}

}  // namespace
