// The program's end shared by both front ends: the server stops at once, the templates
// are freed only once no worker can read them, and a worker still serving keeps them.
#include "http/program_lifecycle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "http/server.h"
#include "http/test_room.h"
#include "support/probes.h"
#include "support/test_support.h"

namespace {

TEST(ProgramEnd, TemplatesStayWhileAWorkerServesAndGoOnceItHasEnded) {
    TestRoom t;
    t.SetTemplate(TemplateId::Root, "ROOT");
    Server server{t.room};
    const int port = FreePort();
    t.WriteServerSettings(port, 2, 10);
    ASSERT_TRUE(StartCommand(server));
    const int held = ConnectLoopback(port);
    ASSERT_GE(held, 0);
    SendText(held, "GET / HTTP/1.0\r\n");  // all but the head's last line
    bool busy = false;
    for (int i = 0; i < 10000 && !busy; ++i) {
        busy = ServerProbe::BusyWorkers(server) == 1;
        if (!busy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(busy) << "the connection was never taken";

    EXPECT_FALSE(StopAndRelease(server, t.templates, 100));
    SendText(held, "\r\n");
    EXPECT_EQ(ReadAll(held), Page("ROOT"));  // served from the templates that stayed
    close(held);

    EXPECT_TRUE(StopAndRelease(server, t.templates, 10000));
    for (int i = 0; i < kTemplateCount; ++i)
        EXPECT_TRUE(TemplatePieces(t.templates, static_cast<TemplateId>(i)).empty());
}

}  // namespace
