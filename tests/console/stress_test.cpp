// Many browsers posting through the loopback server while the operator clears, stops,
// resets and starts. Each command is chosen once a given number of posts has been
// answered, with the browsers still posting, and a post is half-sent to a worker at every
// stop and reset; the stop lasts until posts have met it. Nothing deadlocks; every post
// is answered with a whole page or refused or cut before its reply, never torn; a post
// half-sent at a stop is closed unanswered, or answered whole if its end got in first;
// and the view ends up holding exactly the tail of what was logged, every earlier
// message having gone in a clear.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chat/templates.h"
#include "console/log_view_widget.h"
#include "console/main_window.h"
#include "console/menu_commands.h"
#include "console_rig.h"
#include "platform/codepage.h"
#include "support/room_shortcuts.h"
#include "support/server_rig.h"

namespace {

// The Log page the rig's template gives: its text around the ring's log block.
constexpr std::string_view kLogStart = "START\r\n", kLogEnd = "END\r\n";

bool WholePage(const std::string& reply) {
    const std::string start = Page(kLogStart);
    return reply.size() >= start.size() + kLogEnd.size() &&
           reply.compare(0, start.size(), start) == 0 &&
           reply.compare(reply.size() - kLogEnd.size(), kLogEnd.size(), kLogEnd) == 0;
}

// Browsers, each on a thread of its own, posting one line after another (at most
// kMostPosts) until they are stopped; they can be held between two posts.
class Browsers {
public:
    static constexpr int kCount = 8;
    static constexpr int kMostPosts = 1000;

    explicit Browsers(int port) {
        for (int b = 0; b < kCount; ++b) threads_.emplace_back([this, port, b] { Post(port, b); });
    }
    ~Browsers() { Stop(); }

    // Returns once every browser waits between two posts (true), or after about 10 s.
    bool Pause() {
        paused_ = true;
        return PumpUntil([this] { return waiting_ + ended_ == kCount; }, 10000);
    }
    void Resume() { paused_ = false; }
    bool AllEnded() const { return ended_ == kCount; }
    void Stop() {
        stopped_ = true;
        paused_ = false;
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }

    std::atomic<int> answered{0};  // a whole page
    std::atomic<int> missed{0};    // refused, or cut before any byte of the reply
    std::mutex tornLock;
    std::vector<std::string> torn;  // anything else

private:
    void Post(int port, int b) {
        for (int i = 0; i < kMostPosts && !stopped_; ++i) {
            if (paused_) {
                ++waiting_;
                while (paused_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                --waiting_;
            }
            const std::string body = "Name=b" + std::to_string(b) + "&Msg=m" + std::to_string(i);
            const std::string reply =
                Exchange(port, "POST /log HTTP/1.0\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body, 10);
            if (WholePage(reply)) {
                ++answered;
            } else if (reply.empty()) {
                ++missed;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));  // tries again soon
            } else {
                std::lock_guard<std::mutex> hold(tornLock);
                torn.push_back(reply);
            }
        }
        ++ended_;
    }

    std::atomic<bool> paused_{false}, stopped_{false};
    std::atomic<int> waiting_{0}, ended_{0};
    std::vector<std::thread> threads_;
};

}  // namespace

TEST(ConsoleStress, PostsWhileTheOperatorClearsStopsAndResets) {
    TempDir logDir;
    const std::string logFile = logDir.File("all.log");
    const std::string logTemplate = logDir.File("Log.html");
    WriteFile(logTemplate, std::string(kLogStart) + "<!--%Log%-->" + std::string(kLogEnd));
    ConsoleRig rig("[Option]\r\nSystemLogF=1\r\nEntryLogF=1\r\nTalkLogF=1\r\nLineLimit=25\r\n"
                   "LogPath=" + logFile + "\r\n[Template]\r\nLog=" + logTemplate + "\r\n");
    LoadTemplates(rig.core->templates, rig.core->settings);
    MainWindow& window = rig.OpenWindow(true);
    Server& server = rig.core->server;
    rig.Choose(command::kStart);
    Browsers browsers(rig.port);

    // The operator's commands, each once so many posts have been answered in all.
    const struct {
        int afterAnswered;
        int command;
    } script[] = {{20, command::kClear}, {40, command::kReset}, {60, command::kClear},
                  {80, command::kStop},  {80, command::kStart}, {100, command::kReset},
                  {120, command::kClear}, {140, command::kReset}};
    int clearsChosen = 0;
    int missedWhileStopped = 0;
    int heldPosts = 0;
    for (const auto& step : script) {
        SCOPED_TRACE(step.command);
        ASSERT_TRUE(PumpUntil([&] { return browsers.answered >= step.afterAnswered; }, 60000))
            << "posts stopped being answered at " << browsers.answered;
        ASSERT_FALSE(browsers.AllEnded()) << "the browsers ran out of posts before the operator";
        if (step.command == command::kClear) ++clearsChosen;
        if (step.command == command::kStart) {
            // The stop lasts until posts have been refused or cut by it.
            const int before = browsers.missed;
            ASSERT_TRUE(PumpUntil([&] { return browsers.missed >= before + Browsers::kCount; },
                                  60000));
            missedWhileStopped = browsers.missed - before;
        }
        if (step.command != command::kStop && step.command != command::kReset) {
            rig.Choose(step.command);
            continue;
        }
        // A post that a worker has begun to read when the command comes, among the others.
        ASSERT_TRUE(browsers.Pause());
        ASSERT_TRUE(WaitForBusy(server, 0));
        const int held = HoldConnection(rig.port, "GET /log?Name=held&Msg=x HTTP/1.0");
        ASSERT_GE(held, 0);
        ASSERT_TRUE(WaitForBusy(server, 1));
        browsers.Resume();
        const int before = browsers.answered;
        ASSERT_TRUE(PumpUntil([&] { return browsers.answered >= before + 5; }, 60000));
        rig.Choose(step.command);
        const std::string reply = ReleaseConnection(held);
        EXPECT_TRUE(reply.empty() || WholePage(reply))
            << "a post half-sent at the stop got: " << reply;
        heldPosts += WholePage(reply) ? 1 : 0;
    }
    browsers.Stop();
    rig.Choose(command::kStop);
    ASSERT_TRUE(WaitForWorkers(server, 10000));
    DeliverQueued();

    // The commands overlapped posts: some posts met the stopped server, and posts went
    // on being answered to the last command; none was torn.
    EXPECT_GE(missedWhileStopped, Browsers::kCount);
    EXPECT_GE(browsers.answered, 140);
    EXPECT_TRUE(browsers.torn.empty())
        << browsers.torn.size() << " torn, the first: " << browsers.torn.front().substr(0, 300);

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

    // Each answered post logged its line once; no refused or cut one did.
    long talk = 0;
    for (const QString& line : logged)
        if (line.contains(" : ")) ++talk;
    EXPECT_EQ(talk, browsers.answered + heldPosts);
}
