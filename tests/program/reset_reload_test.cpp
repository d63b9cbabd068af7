// What a reset reads: the whole settings file once, the templates and "Option" with
// "Server" and "Format", and nothing of a file it cannot take; a page being sent while
// the templates change ends as it began.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chat/templates.h"
#include "http/page_reply.h"
#include "http/server.h"
#include "http/test_room.h"
#include "program/server_commands.h"
#include "support/record_texts.h"
#include "support/server_rig.h"
#include "support/test_support.h"

namespace {

// "サーバー停止", "サーバー起動"
// "テンプレートを読み込めません: "
const std::string kTemplateUnread =
    "\x83" "e\x83\x93\x83v\x83\x8C\x81[\x83g\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1: ";
// "設定ファイルを読み込めません: %s: %s (今の設定のままです)"
std::string SettingsUnread(const std::string& file, int error) {
    return "\x90\xDD\x92\xE8\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF"
           "\x82\xDC\x82\xB9\x82\xF1: " + file + ": " + std::strerror(error) +
           " (\x8D\xA1\x82\xCC\x90\xDD\x92\xE8\x82\xCC\x82\xDC\x82\xDC\x82\xC5\x82\xB7)";
}
// "設定ファイルに [Server] がありません: %s (今の設定のままです)"
std::string ServerSectionGone(const std::string& file) {
    return "\x90\xDD\x92\xE8\x83t\x83@\x83" "C\x83\x8B\x82\xC9 [Server] \x82\xAA\x82\xA0\x82\xE8"
           "\x82\xDC\x82\xB9\x82\xF1: " + file +
           " (\x8D\xA1\x82\xCC\x90\xDD\x92\xE8\x82\xCC\x82\xDC\x82\xDC\x82\xC5\x82\xB7)";
}

const char kLog[] = "GET /log HTTP/1.0\r\n\r\n";
const char kRoot[] = "GET / HTTP/1.0\r\n\r\n";

struct Reset : ::testing::Test {
    void SetUp() override {
        settings = "[Server]\r\nPort=" + std::to_string(port) + "\r\nSession=5\r\nTimeout=5\r\n";
        WriteFile(t.settings.filePath, settings);
    }
    void TearDown() override {
        StopServer(server);
        EXPECT_TRUE(WaitForWorkers(server, 20000));
    }
    // What the view shows; the address line comes from the lookup's own thread.
    std::vector<std::string> Shown() { return t.view.Shown(); }
    // The lines shown after the first `from`, without the address lines.
    std::vector<std::string> ShownAfter(std::size_t from) {
        WaitForWorkers(server, 10000);
        std::vector<std::string> shown = Shown(), after;
        for (std::size_t i = from; i < shown.size(); ++i)
            if (shown[i].rfind("http://", 0) != 0) after.push_back(shown[i]);
        return after;
    }

    TestRoom t;
    Server server{t.room};
    int port = FreePort();
    std::string settings;
};

// `systemctl reload` applies every edit: templates, their names, "Option"; the room
// keeps its lines.
TEST_F(Reset, RereadsTheTemplatesAndTheOptionsAndKeepsTheLines) {
    t.SetTemplate(TemplateId::Log, "v1 <!--%Log%-->");
    ASSERT_TRUE(StartCommand(server));
    ASSERT_EQ(Exchange(port, "GET /log?Name=a&Msg=hello HTTP/1.0\r\n\r\n").substr(0, 15),
              "HTTP/1.0 200 OK");
    const std::uint64_t before = PageGeneration(*CurrentTemplates(t.templates), t.settings);
    const std::size_t shownBefore = Shown().size();

    WriteFile(t.dir.File("Other.html"), "v2 <!--%Log%-->");
    std::filesystem::remove(t.dir.File("Talk.html"));
    WriteFile(t.settings.filePath, settings + "[Option]\r\nLineLimit=42\r\nTalkLogD=0\r\n"
                                   "[Template]\r\nLog=Other.html\r\n");
    ASSERT_TRUE(ResetCommand(server));

    const std::string log = Exchange(port, kLog);
    EXPECT_EQ(Untagged(log).substr(0, kSuccessHeaderLength + 3), Page("v2 "));
    EXPECT_NE(log.find("hello"), std::string::npos);  // the line from before the reset
    EXPECT_EQ(t.settings.lineLimit, 42);
    EXPECT_EQ(t.settings.screenFlags[2], 0);
    EXPECT_NE(PageGeneration(*CurrentTemplates(t.templates), t.settings), before);
    EXPECT_EQ(ShownAfter(shownBefore),
              (std::vector<std::string>{kServerStopped,
                                        kTemplateUnread + "Talk.html: " + std::strerror(ENOENT),
                                        kServerStarted}));
}

// A reset that cannot take the settings file (gone, a directory, cut off before its
// [Server] section as an editor rewriting it in place leaves it) keeps every value in
// force, the address it listens on above all, and says so in one line.
TEST_F(Reset, AFileItCannotTakeKeepsEverythingInForce) {
    const std::string file = t.settings.filePath;
    struct Case {
        const char* name;
        std::string contents;  // empty: no file; "/": a directory in its place
        std::string line;
    };
    const Case cases[] = {
        {"moved away", "", SettingsUnread(file, ENOENT)},
        {"a directory", "/", SettingsUnread(file, EISDIR)},
        {"cut off", "; Kestavor", ServerSectionGone(file)},
        {"emptied", "\r\n", ServerSectionGone(file)},
    };
    t.SetTemplate(TemplateId::Root, "R1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(file, settings + "BindAddress=127.0.0.1\r\n[Option]\r\nTalkLogD=0\r\n");
        ASSERT_TRUE(ResetCommand(server));
        ASSERT_EQ(t.settings.screenFlags[2], 0);
        WriteFile(t.dir.File("Root.html"), "R2");  // not read: the file names no templates now
        std::filesystem::remove_all(file);
        if (c.contents == "/") std::filesystem::create_directory(file);
        else if (!c.contents.empty()) WriteFile(file, c.contents);
        const std::size_t shownBefore = Shown().size();
        ASSERT_TRUE(ResetCommand(server));
        EXPECT_EQ(ShownAfter(shownBefore), (std::vector<std::string>{kServerStopped, c.line, kServerStarted}));
        EXPECT_EQ(*t.settings.bindAddress.Get(), "127.0.0.1");
        EXPECT_EQ(t.settings.screenFlags[2], 0);
        EXPECT_EQ(Untagged(Exchange(port, kRoot)), Page("R1"));
        std::filesystem::remove_all(file);
        WriteFile(t.dir.File("Root.html"), "R1");
    }
}

// A worker still sending a page when a reset puts new templates in force sends the old
// one to its end; the next request gets the new one.
TEST_F(Reset, APageBeingSentEndsWithTheTemplateItBeganWith) {
    const std::string large(kLargePageBytes, 'L');
    t.SetTemplate(TemplateId::Log, large);
    ASSERT_TRUE(StartCommand(server));
    const int held = HoldPage(port, kLog);
    ASSERT_GE(held, 0);
    WriteFile(t.dir.File("Log.html"), "new");
    ASSERT_TRUE(ResetCommand(server));
    EXPECT_EQ(Untagged(Exchange(port, kLog)), Page("new"));
    EXPECT_TRUE(Untagged(ReadHeldPage(held)) == Page(large));
}

}  // namespace
