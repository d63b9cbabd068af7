// The sample room's scripts in a real browser: headless Chromium, driven by
// room_script_browser.js, against kestavord with the sample site: failures are told to
// the participant and nothing typed is lost, a lost room is told and so is its return, a
// hidden tab counts new lines in its title, and lines show links and emoji without ever
// letting markup through. Loopback only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "browser_driver.h"
#include "daemon.h"

namespace {

struct RoomScripts : ::testing::Test {
    TempDir dir;
    int port = FreePort();
    Daemon daemon;

    void SetUp() override { REQUIRE_BROWSER_TOOLS(); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

    // A mode whose driver starts and stops the room itself.
    DriverRun DriveOwnRoom(const std::string& mode) {
        InstallSite(dir, port);
        return RunBrowserDriver("room_script_browser.js", {mode, Url(), DaemonPath(), dir.path},
                                dir);
    }
    DriverRun Drive(const std::string& mode) {
        if (!daemon.StartSite(dir, port)) return {false, daemon.output};
        return RunBrowserDriver("room_script_browser.js", {mode, Url()}, dir);
    }
};

bool Has(const std::string& report, const std::string& text) {
    return report.find(text) != std::string::npos;
}

TEST_F(RoomScripts, AFailedPostKeepsItsTextAndSaysWhy) {
    const DriverRun run = DriveOwnRoom("failed-post");
    ASSERT_TRUE(run.ok) << run.report;
    const std::string& seen = run.report;
    // Refused by the room (404): the text is back, and the alert line says so and why.
    EXPECT_TRUE(Has(seen, "\"refused\":{\"box\":\"refused words\",\"said\":\"送信できませんでした: "
                          "ルームが受け付けませんでした (404)。入力した文は欄に戻しました。\","
                          "\"role\":\"alert\"}")) << seen;
    // A post that went through empties both.
    EXPECT_TRUE(Has(seen, "\"sent\":{\"box\":\"\",\"said\":\"\",\"role\":\"alert\"}")) << seen;
    // The room gone: the same, with its reason.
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

}  // namespace
