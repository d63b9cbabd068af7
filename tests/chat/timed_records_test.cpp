// LogTimeStamp: each record of the log file begins with its local date and time, and a
// Talk record names the poster's address; without the key the file gets the records
// byte for byte as before. Run in a time zone nine hours east of UTC, so that a time
// taken in UTC, or the ring's short stamp mistaken for the record's, shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "chat/chat_actions.h"
#include "chat/form_fields.h"
#include "chat/room_parts.h"
#include "support/fixed_clock.h"
#include "support/record_texts.h"
#include "support/room_shortcuts.h"
#include "support/test_support.h"

namespace {

// The fixed moment, 2024-03-05 21:07:09 UTC, is 2024-03-06 06:07:09 in Tokyo.
const std::string kEntered = "[\x93\xFC\x8E\xBA] ";  // "[入室] "

class TimedRecordsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("TZ", "JST-9", 1);
        tzset();
    }
    static void TearDownTestSuite() {
        setenv("TZ", "UTC", 1);
        tzset();
    }

    TimedRecordsTest() {
        settings.filePath = dir.File("Kestavor.ini");
        for (int kind = 0; kind < 3; ++kind) settings.fileFlags[kind] = 1;
        settings.logPath.Set(dir.File("kestavor.log"));
        log.now = &FixedClock;
    }

    // An entry as "User-Agent: Mozilla/4.0" gives it (the blank after the colon kept),
    // a post, and a System message.
    void EnterPostAndStart() {
        std::string agent = " Mozilla/4.0";
        const Visitor visitor{"192.0.2.5", agent.data()};
        TestForm form{std::string("taro"), std::string("hi"), std::nullopt, {}};
        EnterRoom(room, visitor, form.Fields());
        PostLine(room, visitor, form.Fields());
        LogEvent(log, LogKind::System, kServerStarted.c_str());
    }

    // The settings file's [Option] as `option`, loaded as a start or reset does.
    void LoadOption(const std::string& option) {
        WriteFile(settings.filePath, "[Option]\r\nTalkLogF=1\r\n" + option);
        LoadOptionSettings(settings);
    }

    TempDir dir;
    std::unique_ptr<RoomParts> parts = std::make_unique<RoomParts>(&FixedClock);  // the ring is large
    Settings& settings = parts->settings;
    EventLog& log = parts->log;
    Room& room = parts->room;
};

TEST_F(TimedRecordsTest, EachRecordBeginsWithItsLocalTimeAndTalkNamesTheAddress) {
    LoadOption("LogTimeStamp=1\r\n");
    ASSERT_EQ(settings.logTimeStamp.load(), 1);
    RecordingView window, terminal;
    LogView timedView = window.AsView();
    timedView.showsRecordTime = true;
    RegisterLogView(log, timedView);
    EnterPostAndStart();
    RegisterLogView(log, terminal.AsView());  // a view that keeps the records' own text
    LogEvent(log, LogKind::System, kServerStarted.c_str());

    const std::string at = "2024-03-06 06:07:09 ";
    const std::string entry = kEntered + "taro (192.0.2.5) by Mozilla/4.0";
    const std::string talk = "taro (192.0.2.5) : hi (03/06 06:07)";
    EXPECT_EQ(ReadFile(settings.logPath.Get()->c_str()),
              at + entry + "\r\n" + at + talk + "\r\n" + at + kServerStarted + "\r\n" + at +
                  kServerStarted + "\r\n");
    EXPECT_EQ(window.Shown(),
              (std::vector<std::string>{at + entry, at + talk, at + kServerStarted}));
    EXPECT_EQ(terminal.Shown(), std::vector<std::string>{kServerStarted});

    // The time comes on top of a message's 1023 bytes, never out of them.
    WriteFile(settings.logPath.Get()->c_str(), "");
    const std::string longest(1023, 'a');
    LogEvent(log, LogKind::System, "%s", {(longest + "bc").c_str()});
    EXPECT_EQ(ReadFile(settings.logPath.Get()->c_str()), at + longest + "\r\n");
}

TEST_F(TimedRecordsTest, WithoutTheKeyRecordsAreAsBefore) {
    settings.logTimeStamp = 1;  // as read from an earlier file: a removed key turns it off
    LoadOption("; LogTimeStamp=1\r\n");
    EXPECT_EQ(settings.logTimeStamp.load(), 0);
    RecordingView window;
    LogView timedView = window.AsView();
    timedView.showsRecordTime = true;
    RegisterLogView(log, timedView);
    EnterPostAndStart();

    // The second blank before the agent is the header's, kept as it came.
    const std::string records = kEntered + "taro (192.0.2.5) by  Mozilla/4.0\r\n" +
                                "taro : hi (03/06 06:07)\r\n" + kServerStarted + "\r\n";
    EXPECT_EQ(ReadFile(settings.logPath.Get()->c_str()), records);
    EXPECT_EQ(window.Shown(),
              (std::vector<std::string>{kEntered + "taro (192.0.2.5) by  Mozilla/4.0",
                                        "taro : hi (03/06 06:07)", kServerStarted}));
}

}  // namespace
