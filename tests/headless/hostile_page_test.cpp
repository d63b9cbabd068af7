// Hostile posts as a browser sees them: kestavord with the sample site, lines posted by
// plain GET requests, and the Log page loaded in headless Chromium, whose DOM (after
// its scripts have run) is dumped and read back. Long values and the attack that cut a
// colour's closing quote must leave every element with exactly the attributes the
// template and the formats wrote. Loopback only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "daemon.h"
#include "fuzz/html_tokens.h"

namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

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

// The Log page's DOM as headless Chromium built it.
std::string BrowserDom(const TempDir& dir, int port, const std::string& profile) {
    std::vector<std::string> args = {kChromium, "--headless", "--disable-gpu", "--no-first-run",
                                     "--disable-background-networking", "--disable-sync",
                                     "--disable-component-update", "--user-data-dir=" + dir.File(profile),
                                     "--dump-dom", "http://127.0.0.1:" + std::to_string(port) + "/log"};
    if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");  // refused as root otherwise
    int status = 0;
    std::string dom = RunProgram(args, 60, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return dom;
}

std::string Title(const std::string& dom) {
    std::vector<HtmlToken> tokens = TokenizeHtml(dom);
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].name == "TITLE") return tokens[i + 1].text;
    }
    return {};
}

TEST(Browser, HostilePostsLeaveTheLogPageWithTheFormatsAttributesOnly) {
    ASSERT_EQ(access(kChromium, X_OK), 0) << "needs " << kChromium << " (scripts/setup test)";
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
    const std::string expectedDom = BrowserDom(dir, port, "before");
    PostAll(port, hostile);
    const std::string dom = BrowserDom(dir, port, "after");

    const std::vector<HtmlToken> expected = MarkupOf(expectedDom);
    const std::vector<HtmlToken> got = MarkupOf(dom);
    ASSERT_GT(CountOf(expectedDom, "<font"), 10) << expectedDom;
    ASSERT_EQ(got.size(), expected.size()) << dom;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(got[i].name, expected[i].name) << i << "\n" << dom;
        std::vector<std::string> names, expectedNames;
        for (const auto& attribute : got[i].attributes) names.push_back(attribute.first);
        for (const auto& attribute : expected[i].attributes) expectedNames.push_back(attribute.first);
        EXPECT_EQ(names, expectedNames) << "<" << got[i].name << "> " << i;
    }
    EXPECT_EQ(Title(dom), Title(expectedDom));
    EXPECT_TRUE(WIFEXITED(daemon.Stop(SIGTERM, 10)));
}

}  // namespace
