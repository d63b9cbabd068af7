// What kestavord's operator sees of a line: an emoji a browser sent as "&#N;" shows as
// itself on kestavord's screen and in its list and participants output, while the log
// file keeps the bytes as they came; the sample site's records carry their time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "daemon.h"
#include "platform/profile.h"
#include "support/test_support.h"

namespace {

constexpr int kWait = 10;  // seconds; every wait below ends by itself
constexpr const char* kGrinning = "\xF0\x9F\x98\x80";  // 😀, sent as &#128512;
constexpr const char* kCat = "\xF0\x9F\x90\xB1";       // 🐱, sent as &#128049;

TEST(OperatorViews, AnEmojiShowsAsItselfAndTheFileKeepsItsReference) {
    TempDir dir;
    const int port = FreePort();
    InstallSite(dir, port);
    ASSERT_TRUE(ProfileWriteText(dir.File("Kestavor.ini"), "Option",
                                 {{"TalkLogF", "1"}, {"LogPath", "room.log"}}));
    Daemon daemon;
    ASSERT_TRUE(daemon.Start(dir.path) && daemon.WaitFor(":" + std::to_string(port) + "/\n", kWait))
        << daemon.output;

    // As a browser's Shift_JIS form sends them: the name and the message "&#N;".
    ASSERT_EQ(Exchange(port, "GET /log?Name=%26%23128049%3B&Msg=hi%26%23128512%3B HTTP/1.0\r\n\r\n")
                  .substr(0, 12),
              "HTTP/1.0 200");
    const std::string shown = "\n" + std::string(kCat) + " (127.0.0.1) : hi" + kGrinning + " (";
    EXPECT_TRUE(daemon.WaitFor(shown, kWait)) << daemon.output;

    WorkingDirectory in(dir.path);
    const ProgramRun list = RunKestavord({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(std::string("\t") + kCat + "\thi" + kGrinning + "\n"), std::string::npos)
        << list.out;
    const ProgramRun participants = RunKestavord({"participants"});
    EXPECT_EQ(participants.out.rfind(std::string(kCat) + "\t127.0.0.1\t", 0), 0u) << participants.out;

    // The file: the sample's time, then the record as the browser's bytes made it.
    const std::string file = ReadFile(dir.File("room.log"));
    const std::string record = "&#128049; (127.0.0.1) : hi&#128512; (";
    ASSERT_NE(file.find(record), std::string::npos) << file;
    EXPECT_EQ(file.find(record), 20u) << file;  // after "YYYY-MM-DD HH:MM:SS "
    EXPECT_EQ(file.find("\xF0"), std::string::npos);

    const int status = daemon.Stop(SIGTERM, kWait);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
