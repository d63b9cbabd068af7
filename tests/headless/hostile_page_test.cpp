// Hostile posts as a browser sees them: kestavord with the sample site, lines posted by
// plain GET requests, and the Log page loaded in headless Chromium with scripts off: the
// page as parsed, which every browser shows first (the page's own script later re-reads
// each line on its own, which would only hide what the first parse did). Long values and
// the attack that cut a colour's closing quote must leave every element with exactly
// the attributes the template and the formats wrote. Loopback only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "browser_driver.h"
#include "daemon.h"

namespace {

struct Post {
    std::string name, msg;
    std::optional<std::string> col;
};

std::string Percent(const std::string& value) {
    std::string out;
    for (unsigned char c : value) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
    }
    return out;
}

void PostAll(int port, const std::vector<Post>& posts) {
    for (const Post& post : posts) {
        std::string request = "GET /log?Name=" + Percent(post.name) + "&Msg=" + Percent(post.msg) +
                              (post.col ? "&Col=" + Percent(*post.col) : "") + " HTTP/1.0\r\n\r\n";
        ASSERT_EQ(Exchange(port, request).compare(0, 15, "HTTP/1.0 200 OK"), 0);
    }
}

// The Log page's elements with their attribute names, and its title, as headless
// Chromium parsed the page (page_markup.js).
DriverRun LogPageMarkup(const TempDir& dir, int port) {
    return RunBrowserDriver("page_markup.js", {"http://127.0.0.1:" + std::to_string(port) + "/log"},
                            dir);
}

TEST(Browser, HostilePostsLeaveTheLogPageWithTheFormatsAttributesOnly) {
    REQUIRE_BROWSER_TOOLS();
    std::string kana;  // あ, two bytes each
    for (int i = 0; i < 600; ++i) kana += "\x82\xA0";
    const std::vector<Post> hostile = {
        {"a", "before", "red"},
        {"a", "hi", "x onmouseover=alert(1) y="},
        {"b", "m", std::string(1010, 'A')},
        {"c", "between", std::nullopt},
        {"d", std::string(400, '"') + "<script>alert(1)</script>", "blue"},
        {"e" + kana, "hi", std::nullopt},
        {"f", "after", "green"},
    };
    std::vector<Post> ordinary = hostile;
    for (Post& post : ordinary) {
        post.name = "n";
        post.msg = "m";
        if (post.col) post.col = "c";
    }

    TempDir dir;
    int port = FreePort();
    Daemon daemon;
    ASSERT_TRUE(daemon.StartSite(dir, port)) << daemon.output;

    // The page shows the twenty newest lines: with the ordinary visit made three times
    // and the hostile one after it, both pages hold lines of the same formats in the
    // same order.
    for (int i = 0; i < 3; ++i) PostAll(port, ordinary);
    const DriverRun expected = LogPageMarkup(dir, port);
    ASSERT_TRUE(expected.ok) << expected.report;
    PostAll(port, hostile);
    const DriverRun got = LogPageMarkup(dir, port);
    ASSERT_TRUE(got.ok) << got.report;

    ASSERT_GT(CountOf(expected.report, "FONT:color"), 10) << expected.report;
    EXPECT_EQ(ReportText(got.report, "elements"), ReportText(expected.report, "elements"));
    EXPECT_EQ(ReportText(got.report, "title"), ReportText(expected.report, "title"));
    EXPECT_TRUE(WIFEXITED(daemon.Stop(SIGTERM, 10)));
}

}  // namespace
