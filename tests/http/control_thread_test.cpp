// The control thread's role is checked where the contract names it: a command, a stop
// or a settings load from another thread ends the process and says which function.
#include "platform/control_thread.h"

#include <gtest/gtest.h>

#include <thread>

#include "http/server.h"
#include "http/test_room.h"
#include "program/server_commands.h"

namespace {

template <typename Call>
void OnAnotherThread(Call call) {
    std::thread other(call);
    other.join();
}

TEST(ControlThread, TheCommandsEndTheProcessWhenCalledFromAnotherThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(OnControlThread());  // the test's own thread holds the role
    TestRoom t;
    Server server(t.room, [] { return std::string("192.0.2.1"); });
    EXPECT_DEATH(OnAnotherThread([&] { StopServer(server); }),
                 "off the control thread: StopServer");
    EXPECT_DEATH(OnAnotherThread([&] { StartCommand(server); }),
                 "off the control thread: StartCommand");
    EXPECT_DEATH(OnAnotherThread([&] { LoadServerSettings(t.settings); }),
                 "off the control thread: (TakeSettingsFile|LoadServerSettings)");
    bool elsewhere = true;
    OnAnotherThread([&] { elsewhere = OnControlThread(); });
    EXPECT_FALSE(elsewhere);
    StopServer(server);  // on the control thread, a stop of nothing is fine
    EXPECT_EQ(ServedPort(server), 0);
}

}  // namespace
