// What a reset reads: the whole settings file once, the templates and "Option" with
// "Server" and "Format", and nothing of a file it cannot take; a page being sent while
// the templates change ends as it began.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "chat/moderation.h"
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
// "設定ファイルが書き換えの途中です: %s (今の設定のままです)"
std::string StillChanging(const std::string& file) {
    return "\x90\xDD\x92\xE8\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x8F\x91\x82\xAB\x8A\xB7\x82\xA6"
           "\x82\xCC\x93r\x92\x86\x82\xC5\x82\xB7: " + file +
           " (\x8D\xA1\x82\xCC\x90\xDD\x92\xE8\x82\xCC\x82\xDC\x82\xDC\x82\xC5\x82\xB7)";
}
// "設定ファイルに [Server] がありません: %s (今の設定のままです)"
std::string ServerSectionGone(const std::string& file) {
    return "\x90\xDD\x92\xE8\x83t\x83@\x83" "C\x83\x8B\x82\xC9 [Server] \x82\xAA\x82\xA0\x82\xE8"
           "\x82\xDC\x82\xB9\x82\xF1: " + file +
           " (\x8D\xA1\x82\xCC\x90\xDD\x92\xE8\x82\xCC\x82\xDC\x82\xDC\x82\xC5\x82\xB7)";
}

// "ポート %d で起動できません: %s (今の設定のままです)"
std::string KeptRun(int port, const std::string& reason) {
    return "\x83|\x81[\x83g " + std::to_string(port) +
           " \x82\xC5\x8BN\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1: " + reason +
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
    const std::uint64_t before = PageGeneration(*CurrentTemplates(t.templates));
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
    EXPECT_NE(PageGeneration(*CurrentTemplates(t.templates)), before);
    EXPECT_EQ(ShownAfter(shownBefore),
              (std::vector<std::string>{kServerStopped,
                                        kTemplateUnread + "Talk.html: " + std::strerror(ENOENT),
                                        kServerStarted}));
}

// A reset that cannot take the settings file (gone, a directory, never the same at two
// reads a moment apart, cut off before its [Server] section as an editor rewriting it in
// place leaves it) keeps every value in force, the address it listens on above all, and
// says so in one line.
TEST_F(Reset, AFileItCannotTakeKeepsEverythingInForce) {
    const std::string file = t.settings.filePath;
    struct Case {
        const char* name;
        std::string contents;  // empty: no file; "/": a directory in its place; "->": a link
        std::string line;
    };
    const Case cases[] = {
        {"moved away", "", SettingsUnread(file, ENOENT)},
        {"a directory", "/", SettingsUnread(file, EISDIR)},
        // /proc/uptime moves on every hundredth of a second, as a file rewritten all the while.
        {"never standing still", "->", StillChanging(file)},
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
        else if (c.contents == "->") std::filesystem::create_symlink("/proc/uptime", file);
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

// A reset whose new run cannot start, for a reason `--check` finds or one it cannot know
// (a port another program holds), changes nothing: the run in force serves on with its
// address, settings, "Option" and templates, and one line says why. Today's main ended
// the run with nothing listening.
TEST_F(Reset, ANewRunThatCannotStartLeavesTheRunInForceServing) {
    const PortBlocker taken;
    ASSERT_TRUE(taken.listening);
    const std::string start = settings + "BindAddress=127.0.0.1\r\n[Option]\r\nTalkLogD=1\r\n";
    struct Case {
        const char* name;
        std::string file;
        int port;  // the one the refused run asked for
        std::string reason;
    };
    const std::string section = "[Server]\r\nPort=" + std::to_string(port) + "\r\nTimeout=5\r\n";
    const Case cases[] = {
        // "BindAddress localhost は IPv4 アドレスでも IPv6 アドレスでもありません"
        {"no address", section + "BindAddress=localhost\r\n", port,
         "BindAddress localhost \x82\xCD IPv4 \x83\x41\x83h\x83\x8C\x83X\x82\xC5\x82\xE0 IPv6 "
         "\x83\x41\x83h\x83\x8C\x83X\x82\xC5\x82\xE0\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1"},
        {"not this machine's", section + "BindAddress=203.0.113.1\r\n", port,
         "bind 203.0.113.1: " + std::string(std::strerror(EADDRNOTAVAIL))},
        // "Session 99999999999 は範囲外の数です", not 1,215,752,191 sessions
        {"a Session out of range", section + "Session=99999999999\r\nBindAddress=127.0.0.1\r\n", port,
         "Session 99999999999 \x82\xCD\x94\xCD\x88\xCD\x8AO\x82\xCC\x90\x94\x82\xC5\x82\xB7"},
        {"a port another program holds",
         "[Server]\r\nPort=" + std::to_string(taken.port) + "\r\nBindAddress=127.0.0.1\r\n", taken.port,
         "bind 127.0.0.1: " + std::string(std::strerror(EADDRINUSE))},
    };
    t.SetTemplate(TemplateId::Root, "R1");
    WriteFile(t.settings.filePath, start);
    ASSERT_TRUE(StartCommand(server));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(t.settings.filePath, c.file + "[Option]\r\nTalkLogD=0\r\n");
        WriteFile(t.dir.File("Root.html"), "R2");
        const std::size_t shownBefore = Shown().size();
        const StartResult reset = ResetCommand(server);
        EXPECT_TRUE(reset.running && reset.kept);
        EXPECT_EQ(reset.port, port);
        EXPECT_EQ(ShownAfter(shownBefore), (std::vector<std::string>{KeptRun(c.port, c.reason)}));
        EXPECT_EQ(Untagged(Exchange(port, kRoot)), Page("R1"));
        EXPECT_EQ(*t.settings.bindAddress.Get(), "127.0.0.1");
        EXPECT_EQ(t.settings.session, 5);
        EXPECT_EQ(t.settings.screenFlags[2], 1);
        WriteFile(t.dir.File("Root.html"), "R1");
    }
    // Mended, the next reset takes the file.
    WriteFile(t.settings.filePath, start);
    const StartResult mended = ResetCommand(server);
    EXPECT_TRUE(mended.running && !mended.kept);
    EXPECT_EQ(Untagged(Exchange(port, kRoot)), Page("R1"));
}

// A start loads the settings, then the refusals of the RefusalFile they name, and only
// then opens the gate: a post that reaches the listening socket just before the gate
// opens already meets them. Today's main loaded the refusals after the run accepted, and
// such posts were taken.
TEST_F(Reset, APostAtTheGateMeetsTheRefusalsOfTheFileTheStartRead) {
    std::string rules = "127.0.0.1\n";
    for (int i = 0; i < 1000; ++i) rules += "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250) + "\n";
    WriteFile(t.dir.File("rules.txt"), rules);
    WriteFile(t.settings.filePath, settings + "RefusalFile=rules.txt\r\n");
    int queued = -1;
    std::vector<std::string> inForce;
    ASSERT_TRUE(StartCommand(server, [&] {
        inForce = ListRefusals(t.room);
        queued = ConnectLoopback(port);
        if (queued >= 0) SendText(queued, "GET /log?Name=x&Msg=sneaked HTTP/1.0\r\n\r\n");
    }));
    ASSERT_GE(queued, 0) << "nothing listened before the gate";
    const std::string reply = ReadAll(queued, 10);
    close(queued);
    ASSERT_FALSE(inForce.empty()) << "the refusals were not in force before the gate";
    EXPECT_EQ(inForce.front(), "127.0.0.1");
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.0 403") << reply.substr(0, 60);
    EXPECT_TRUE(t.RingLines().empty());
}

// A reset racing an editor that rewrites Kestavor.ini in place (truncated, then written in
// two parts) takes the file only once it stands still: the half written file, which has
// lost BindAddress and would listen on every address, is never taken. The writer writes
// its second part once the reset has read the first, and the attempt counts only when
// the reset read nothing more before that part was in.
TEST_F(Reset, AFileRewrittenInPlaceIsTakenOnlyOnceWhole) {
    const std::string file = t.settings.filePath;
    const std::string half = settings;  // no BindAddress: every address
    const std::string rest = "BindAddress=127.0.0.1\r\n";
    WriteFile(file, half + rest);
    ASSERT_TRUE(StartCommand(server));
    int interleaved = 0;
    for (int attempt = 0; attempt < 5 && interleaved == 0; ++attempt) {
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, file.c_str(), IN_OPEN | IN_CLOSE_NOWRITE | IN_MODIFY), 0);
        std::atomic<bool> halfWritten{false};
        bool clean = false;  // the reset opened the file again only after the second part
        std::thread writer([&] {
            const int fd = open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd < 0) return;
            const bool wrote = write(fd, half.data(), half.size()) == static_cast<ssize_t>(half.size());
            halfWritten = true;
            // Until the reset has read the file once (bounded).
            std::vector<std::uint32_t> seen;
            auto take = [&](int ms) {
                pollfd wait{watch, POLLIN, 0};
                if (poll(&wait, 1, ms) <= 0) return;
                alignas(inotify_event) char buffer[4096];
                const ssize_t got = read(watch, buffer, sizeof buffer);
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    seen.push_back(event->mask);
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            };
            auto readOnce = [&] {
                for (std::uint32_t mask : seen) if (mask & IN_CLOSE_NOWRITE) return true;
                return false;
            };
            for (int i = 0; i < 200 && !readOnce(); ++i) take(50);
            const std::size_t before = seen.size();
            const bool second = write(fd, rest.data(), rest.size()) == static_cast<ssize_t>(rest.size());
            close(fd);
            take(0);
            // Of the events after the first read's close, the writer's own modification
            // must come before any open of the reset's next read.
            bool modified = false, openedFirst = false;
            for (std::size_t i = before; i < seen.size(); ++i) {
                if (seen[i] & IN_MODIFY) modified = true;
                else if ((seen[i] & IN_OPEN) && !modified) openedFirst = true;
            }
            clean = wrote && second && readOnce() && modified && !openedFirst;
        });
        while (!halfWritten) std::this_thread::yield();
        const StartResult reset = ResetCommand(server);
        writer.join();
        close(watch);
        ASSERT_TRUE(reset);
        if (!clean) {
            WriteFile(file, half + rest);
            ASSERT_TRUE(ResetCommand(server));
            continue;
        }
        ++interleaved;
        EXPECT_EQ(*t.settings.bindAddress.Get(), "127.0.0.1") << "the half written file was taken";
    }
    EXPECT_EQ(interleaved, 1) << "the reset never read the half written file on its own";
}

}  // namespace
