// Many browsers posting through the loopback server while the operator clears, stops,
// resets and starts: nothing deadlocks, and the view ends up holding exactly the tail
// of what was logged, every earlier message having gone in a counted clear.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <future>
#include <vector>

#include "console/log_view_widget.h"
#include "console/main_window.h"
#include "console/menu_commands.h"
#include "console_rig.h"
#include "platform/codepage.h"

TEST(ConsoleStress, PostsWhileTheOperatorClearsStopsAndResets) {
    TempDir logDir;
    const std::string logFile = logDir.File("all.log");
    ConsoleRig rig("[Option]\r\nSystemLogF=1\r\nEntryLogF=1\r\nTalkLogF=1\r\nLineLimit=25\r\n"
                   "LogPath=" + logFile + "\r\n");
    MainWindow& window = rig.OpenWindow(true);
    rig.Choose(command::kStart);

    constexpr int kBrowsers = 8;
    constexpr int kPosts = 30;
    std::atomic<int> answered{0};
    std::vector<std::future<void>> browsers;
    for (int b = 0; b < kBrowsers; ++b) {
        browsers.push_back(std::async(std::launch::async, [&, b] {
            for (int i = 0; i < kPosts; ++i) {
                std::string body = "Name=b" + std::to_string(b) + "&Msg=m" + std::to_string(i);
                std::string request = "POST /log HTTP/1.0\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body;
                if (Exchange(rig.port, request, 5).rfind("HTTP/1.0 200", 0) == 0) ++answered;
            }
        }));
    }
    auto allDone = [&browsers] {
        for (auto& b : browsers)
            if (b.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
        return true;
    };

    // The operator's commands, one every few turns of the loop while the posts go on.
    const int commands[] = {command::kClear, command::kReset, command::kClear,
                            command::kStop, command::kStart};
    int clearsChosen = 0;
    for (int turn = 0; turn < 20000 && !allDone(); ++turn) {
        QCoreApplication::processEvents();
        if (turn % 6 == 0) {
            int id = commands[(turn / 6) % 5];
            if (id == command::kClear) ++clearsChosen;
            rig.Choose(id);
        }
        QThread::msleep(1);
    }
    ASSERT_TRUE(PumpUntil(allDone, 60000)) << "browsers still posting";
    // Give the server some final, undisturbed posts so the room surely saw traffic.
    if (!window.Command(command::kStop)->isEnabled()) rig.Choose(command::kStart);
    for (int i = 0; i < 5; ++i)
        if (Exchange(rig.port, "GET /log?Name=last&Msg=x HTTP/1.0\r\n\r\n")
                .rfind("HTTP/1.0 200", 0) == 0)
            ++answered;
    rig.Choose(command::kStop);
    ASSERT_TRUE(WaitForWorkers(rig.core->server, 10000));
    DeliverQueued();

    QStringList logged = QString::fromStdString(Cp932ToUtf8(ReadFile(logFile))).split("\r\n");
    logged.removeLast();
    const LogViewWidget& view = *window.View();
    QStringList shown = ShownLines(view);

    // Every message went to the file and to the view; the view holds the newest ones in
    // logging order and the rest went in clears.
    EXPECT_EQ(rig.counting->messages.load(), logged.size());
    ASSERT_LE(shown.size(), logged.size());
    EXPECT_EQ(shown, logged.mid(logged.size() - shown.size()));
    EXPECT_LE(shown.size(), 25);
    EXPECT_GE(rig.counting->clears.load(), clearsChosen);
    EXPECT_EQ(LoggedViewLines(rig.core->log), ViewLineCount(view));

    long talk = 0;
    for (const QString& line : logged)
        if (line.contains(" : ")) ++talk;
    EXPECT_GE(talk, answered.load());
    EXPECT_GE(answered.load(), 5);
}
