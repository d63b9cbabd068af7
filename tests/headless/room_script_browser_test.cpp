// The sample room's scripts in real browsers: headless Chromium, and Firefox ESR where its
// driver can do what the case needs, driven by room_script_browser.js, against kestavord
// with the sample site: failures are told to the participant and nothing typed is lost
// or joined to another line, the box says how much it still takes, a lost room is told
// and so is its return, a hidden tab counts new lines in its title, and lines show links
// (Japanese in them too) and emoji without ever letting markup through. Loopback only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "browser_driver.h"
#include "daemon.h"
#include "platform/codepage.h"
#include "platform/profile.h"

namespace {

struct RoomScripts : ::testing::Test {
    TempDir dir;
    int port = FreePort();
    Daemon daemon;

    void SetUp() override { REQUIRE_BROWSER_TOOLS(); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

    // A mode whose driver starts and stops the room itself.
    DriverRun DriveOwnRoom(const std::string& mode, const char* browser = kChromium) {
        InstallSite(dir, port);
        return RunBrowserDriver("room_script_browser.js", {mode, Url(), DaemonPath(), dir.path},
                                dir, browser);
    }
    DriverRun Drive(const std::string& mode, const char* browser = kChromium) {
        if (!daemon.StartSite(dir, port)) return {false, daemon.output};
        return RunBrowserDriver("room_script_browser.js", {mode, Url()}, dir, browser);
    }
};

// The cases both browsers run.
struct RoomScriptsIn : RoomScripts, ::testing::WithParamInterface<const char*> {};

bool Has(const std::string& report, const std::string& text) {
    return report.find(text) != std::string::npos;
}

TEST_P(RoomScriptsIn, AFailedPostKeepsItsTextAndSaysWhy) {
    const DriverRun run = DriveOwnRoom("failed-post", GetParam());
    ASSERT_TRUE(run.ok) << run.report;
    const std::string& seen = run.report;
    // Refused by the room (404): the text is back, and the alert line says so and why.
    EXPECT_TRUE(Has(seen, "\"refused\":{\"box\":\"refused words\",\"said\":\"送信できませんでした: "
                          "ルームが受け付けませんでした (404)。入力した文は欄に戻しました。\","
                          "\"role\":\"alert\"}")) << seen;
    // A post that went through empties both.
    EXPECT_TRUE(Has(seen, "\"sent\":{\"box\":\"\",\"said\":\"\",\"role\":\"alert\"}")) << seen;
    // The room gone: the same, with its reason, in Firefox too, whose post frame never
    // loads then (once it waited for the silence and told of no answer).
    EXPECT_TRUE(Has(seen, "\"lost\":{\"box\":\"lost words\",\"said\":\"送信できませんでした: "
                          "ルームにつながりません。入力した文は欄に戻しました。\"")) << seen;
}

TEST_F(RoomScripts, ALostRoomIsToldAndSoIsItsReturn) {
    const DriverRun run = DriveOwnRoom("lost-room");
    ASSERT_TRUE(run.ok) << run.report;  // the driver saw the notice come and go
    EXPECT_TRUE(Has(run.report, "\"before\":\"\"")) << run.report;
    EXPECT_TRUE(Has(run.report, "\"role\":\"status\"")) << run.report;  // read out when it changes
    EXPECT_TRUE(Has(run.report, "\"stillShown\":20")) << run.report;  // the lines stay meanwhile
}

TEST_F(RoomScripts, AHiddenTabCountsNewLinesInItsTitle) {
    const DriverRun run = Drive("hidden-title");
    ASSERT_TRUE(run.ok) << run.report;
    EXPECT_TRUE(Has(run.report, "\"counted\":\"(2) Kestavor チャット\"")) << run.report;
    EXPECT_TRUE(WIFEXITED(daemon.Stop(SIGTERM, 10)));
}

TEST_F(RoomScripts, LinesShowLinksAndEmojiButNeverMarkup) {
    const DriverRun run = Drive("lines");
    ASSERT_TRUE(run.ok) << run.report;
    const std::string& seen = run.report;
    const std::string target = Url() + "?linked=1";
    // One link, to the address without the sentence's full stop, opened in a new tab.
    EXPECT_TRUE(Has(seen, "\"links\":[{\"href\":\"" + target + "\",\"text\":\"" + target +
                              "\",\"rel\":\"noopener noreferrer nofollow\",\"target\":\"_blank\"}]"))
        << seen;
    EXPECT_TRUE(Has(seen, "\"opened\":\"" + target + "\"")) << seen;
    // The server's formats' elements and the link only: no javascript: link, no <img>.
    EXPECT_TRUE(Has(seen, "\"tags\":[\"A\",\"FONT\"]")) << seen;
    // The emoji as itself; references a browser never sends for a character stay as typed.
    EXPECT_TRUE(Has(seen, "\"smile\":\"taro > smile 😀 and &#26085; and &#8238;x and "
                          "&#60;b&#62;")) << seen;
    // kestavord's screen shows it by the same rule; the room keeps the reference the
    // browser sent, its bytes unchanged on the page.
    EXPECT_TRUE(daemon.WaitFor("smile 😀 and &#26085; and &#8238;x", 5)) << daemon.output;
    EXPECT_TRUE(Has(Exchange(port, "GET /log HTTP/1.0\r\n\r\n"), "smile &amp;#128512; and"));
    EXPECT_TRUE(WIFEXITED(daemon.Stop(SIGTERM, 10)));
}

TEST_P(RoomScriptsIn, TheBoxSaysWhatItStillTakesAndWhenItIsFull) {
    const DriverRun run = Drive("counter", GetParam());
    ASSERT_TRUE(run.ok) << run.report;
    const std::string& seen = run.report;
    EXPECT_TRUE(Has(seen, "\"before\":{\"text\":\"あと 200 文字\",\"full\":false}")) << seen;
    EXPECT_TRUE(Has(seen, "\"typed\":{\"text\":\"あと 197 文字\",\"full\":false}")) << seen;
    EXPECT_TRUE(Has(seen, "\"full\":{\"text\":\"200 文字に達しました。これ以上は入りません。\","
                          "\"full\":true}")) << seen;
    EXPECT_TRUE(Has(seen, "\"pasted\":{\"text\":\"200 文字までです。貼り付けた文の終わり 160 "
                          "文字は入りませんでした。\",\"full\":true}")) << seen;
    EXPECT_TRUE(Has(seen, "\"after\":{\"text\":\"あと 200 文字\",\"full\":false}")) << seen;
    EXPECT_TRUE(WIFEXITED(daemon.Stop(SIGTERM, 10)));
}

TEST_P(RoomScriptsIn, LinesRefusedWithA429AreListedApartAndNeverJoined) {
    const DriverRun run = Drive("rate-limited", GetParam());
    ASSERT_TRUE(run.ok) << run.report;
    const std::string& seen = run.report;
    // The participant typed on: both refused lines wait below the box, each with its button.
    EXPECT_TRUE(Has(seen, "\"refused\":{\"box\":\"typing on\",\"said\":\"送信できませんでした: "
                          "短い間に送りすぎました。少し待ってから送ってください。送れなかった文は欄の"
                          "下に残しました。\",\"unsent\":[\"速2\",\"速3\"],\"buttons\":[\"もう一度送る\","
                          "\"もう一度送る\"]}")) << seen;
    // One sent again: it went as itself, the notice went, the other still waits.
    EXPECT_TRUE(Has(seen, "\"resent\":{\"box\":\"typing on\",\"said\":\"\",\"unsent\":[\"速3\"]"))
        << seen;
    EXPECT_TRUE(WIFEXITED(daemon.Stop(SIGTERM, 10)));
    EXPECT_EQ(CountOf(daemon.output, "taro (127.0.0.1) : 速1 ("), 1) << daemon.output;
    EXPECT_EQ(CountOf(daemon.output, "taro (127.0.0.1) : 速2 ("), 1) << daemon.output;
    EXPECT_EQ(CountOf(daemon.output, "速3"), 0) << daemon.output;
    EXPECT_EQ(CountOf(daemon.output, "typing"), 0) << daemon.output;
}

TEST_P(RoomScriptsIn, AnAddressWithJapaneseInItIsOneLink) {
    const DriverRun run = Drive("jp-link", GetParam());
    ASSERT_TRUE(run.ok) << run.report;
    // Whole, as an address bar takes it; Japanese brackets and stops end it.
    EXPECT_TRUE(Has(run.report,
                    "\"links\":[{\"href\":\"https://example.org/path?q=%E6%97%A5%E6%9C%AC%E8%AA%9E&x=1\","
                    "\"text\":\"https://example.org/path?q=日本語&x=1\"},"
                    "{\"href\":\"https://example.org/b\",\"text\":\"https://example.org/b\"},"
                    "{\"href\":\"https://xn--r8jz45g.jp/%E3%83%91%E3%82%B9\",\"text\":\"https://例え.jp/パス\"}]"))
        << run.report;
    EXPECT_TRUE(WIFEXITED(daemon.Stop(SIGTERM, 10)));
}

TEST_P(RoomScriptsIn, APostUnderAReservedNameSaysWhyItWasRefused) {
    InstallSite(dir, port);
    ProfileWriteText(dir.File("Kestavor.ini"), "Option",
                     {{"ReservedNames", Utf8ToCp932("主催者").c_str()}});
    ASSERT_TRUE(daemon.Start(dir.path) && daemon.WaitFor(":" + std::to_string(port) + "/\n", 10))
        << daemon.output;
    const DriverRun run = RunBrowserDriver("room_script_browser.js", {"reserved", Url()}, dir,
                                           GetParam());
    ASSERT_TRUE(run.ok) << run.report;
    EXPECT_TRUE(Has(run.report, "\"reserved\":{\"box\":\"for the host\",\"said\":\"送信できませんでした: "
                                "この名前は予約されていて、決まったトリップ (名前#秘密) でだけ使えます。"
                                "入力した文は欄に戻しました。\"")) << run.report;
    EXPECT_TRUE(WIFEXITED(daemon.Stop(SIGTERM, 10)));
    EXPECT_EQ(CountOf(daemon.output, "for the host"), 0) << daemon.output;
}

std::string BrowserName(const ::testing::TestParamInfo<const char*>& info) {
    return std::string(info.param) == kFirefox ? "Firefox" : "Chromium";
}

INSTANTIATE_TEST_SUITE_P(Browsers, RoomScriptsIn, ::testing::Values(kChromium, kFirefox),
                         BrowserName);

}  // namespace
