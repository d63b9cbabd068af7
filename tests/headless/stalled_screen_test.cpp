// kestavord whose standard output nobody reads (a paused `less`, a terminal held with
// Ctrl-S): the room goes on answering, the log file gets every record, and the screen,
// once read again, says how many lines it had to leave out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "daemon.h"
#include "platform/profile.h"

namespace {

constexpr int kPosts = 500;

// A unique 900-byte message: 900 lines are far more than a pipe and the queue hold.
std::string Message(int i) {
    std::string marker = "m" + std::to_string(i) + "x";
    return marker + std::string(900 - marker.size(), 'a');
}

// The line counts of every "(表示が追いつかず N 行を省略)" notice in `output`.
long DroppedInNotices(const std::string& output) {
    const std::string opening = "(表示が追いつかず ";
    long dropped = 0;
    for (std::size_t at = output.find(opening); at != std::string::npos;
         at = output.find(opening, at + 1)) {
        dropped += std::stol(output.substr(at + opening.size()));
    }
    return dropped;
}

TEST(StalledScreen, EveryPostIsAnsweredAndLoggedWhileNobodyReadsTheOutput) {
    TempDir dir;
    const int port = FreePort();
    InstallSite(dir, port);
    const std::string ini = dir.File("Kestavor.ini");
    ASSERT_TRUE(ProfileWriteText(ini, "Option", {{"TalkLogF", "1"}}));
    ASSERT_TRUE(ProfileWriteText(ini, "Option", {{"LogPath", "talk.log"}}));
    Daemon daemon;
    ASSERT_TRUE(daemon.Start(dir.path));
    std::size_t started = 0;
    ASSERT_TRUE(daemon.WaitFor("サーバー起動\n", 10, &started)) << daemon.output;
    // From here on the pipe is left unread until the stop.

    for (int i = 0; i < kPosts; ++i) {
        const std::string body = "Name=taro&Msg=" + Message(i);
        const std::string reply = Exchange(port, "POST /log HTTP/1.0\r\nContent-Length: " +
                                                     std::to_string(body.size()) + "\r\n\r\n" +
                                                     body);
        ASSERT_EQ(reply.substr(0, 15), "HTTP/1.0 200 OK") << "post " << i << " not answered";
    }

    const std::string file = ReadFile(dir.File("talk.log"));
    EXPECT_EQ(CountOf(file, "\r\n"), kPosts);
    for (int i = 0; i < kPosts; ++i) {
        ASSERT_EQ(CountOf(file, "taro (127.0.0.1) : " + Message(i) + " ("), 1) << "record " << i;
    }

    // Read again, the screen shows some lines and accounts for every other one.
    EXPECT_TRUE(WIFEXITED(daemon.Stop(SIGTERM, 10)));
    const std::string screen = daemon.output.substr(started);
    const long shown = CountOf(screen, "taro (127.0.0.1) : m");
    const long dropped = DroppedInNotices(screen);
    EXPECT_GT(dropped, 0) << "the pipe and the queue never filled";
    EXPECT_EQ(shown + dropped, kPosts);
    const std::size_t tail = screen.size() > 200 ? screen.size() - 200 : 0;
    EXPECT_TRUE(screen.ends_with("サーバー停止\n")) << screen.substr(tail);
}

}  // namespace
