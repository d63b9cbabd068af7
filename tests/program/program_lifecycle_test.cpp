// The program's end shared by both front ends: the server stops at once, the templates
// are freed only once no worker can read them, and a worker still serving keeps them.
#include "program/program_lifecycle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "http/server.h"
#include "http/test_room.h"
#include "program/server_commands.h"
#include "support/server_rig.h"
#include "support/test_support.h"

namespace {

TEST(ProgramEnd, TemplatesStayWhileAWorkerServesAndGoOnceItHasEnded) {
    TestRoom t;
    const std::string large(kLargePageBytes, 'r');
    t.SetTemplate(TemplateId::Root, large);
    Server server{t.room};
    const int port = FreePort();
    t.WriteServerSettings(port, 2, 10);
    ASSERT_TRUE(StartCommand(server));
    const int held = HoldPage(port);  // its worker waits in the page's send
    ASSERT_GE(held, 0);
    ASSERT_EQ(BusyWorkers(server), 1);

    EXPECT_FALSE(StopAndRelease(server, t.templates, 100));
    EXPECT_FALSE(TemplatePieces(t.templates, TemplateId::Root)->empty());
    EXPECT_TRUE(Untagged(ReadHeldPage(held)) == Page(large));  // served from the templates that stayed

    EXPECT_TRUE(StopAndRelease(server, t.templates, 10000));
    for (int i = 0; i < kTemplateCount; ++i)
        EXPECT_TRUE(TemplatePieces(t.templates, static_cast<TemplateId>(i))->empty());
}

// The end does not wait for a connection whose request is not in: it has nothing to lose,
// so a quiet room ends at once, whatever the Timeout.
TEST(ProgramEnd, AConnectionWithoutItsRequestGoesAtOnce) {
    TestRoom t;
    t.SetTemplate(TemplateId::Root, "ROOT");
    Server server{t.room};
    const int port = FreePort();
    t.WriteServerSettings(port, 2, 600);
    ASSERT_TRUE(StartCommand(server));
    const int idle = ConnectLoopback(port);  // a browser's spare connection, silent
    const int partial = HoldConnection(port);  // all but the head's last line
    ASSERT_GE(idle, 0);
    ASSERT_GE(partial, 0);
    ASSERT_TRUE(WaitForBusy(server, 2));

    EXPECT_TRUE(StopAndRelease(server, t.templates, 5000)) << "the end waited for the Timeout";
    for (int fd : {idle, partial}) {
        EXPECT_EQ(ReadAll(fd), "");  // closed, with no reply
        close(fd);
    }
}

}  // namespace
