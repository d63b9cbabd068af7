/*
 * Checks how LogEvent sends a formatted message to the registered view, to the log file, or to
 * both, and when the view is emptied to keep to the line limit. The fixture gives each test its
 * own settings, log, recording view and scratch directory. Tests change the settings directly and
 * read back two records: the sequence of appends and clears the view received, and the raw bytes
 * of the file. The log keeps its own count of view lines, so emptying the recorder's entries
 * between steps does not reset that count. A final test logs from several threads and compares
 * both records.
 */
#include "eventlog/event_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "support/test_support.h"

namespace {

// A log of its own with a recording view and a log file in a scratch directory.
class EventLogTest : public ::testing::Test {
protected:
    EventLogTest() : log(settings) {
        settings.logPath.Set(LogFile());
        RegisterLogView(log, view.AsView());
    }

    // The kind is used as an index into both flag arrays, so pass just the three real kinds here.
    // The out-of-range kinds further down go straight to LogEvent.
    void SetFlags(LogKind kind, int screen, int file) {
        settings.screenFlags[static_cast<int>(kind)] = screen;
        settings.fileFlags[static_cast<int>(kind)] = file;
    }

    std::string LogFile() const { return dir.File("kestavor.log"); }
    std::string FileBytes() const { return ReadFile(LogFile()); }
    bool FileExists() const { return std::filesystem::exists(LogFile()); }

    // The view's calls as one readable line: "+text" per append, "C" per clear.
    std::string Calls() const {
        // Shows an auto-clear and its place among the appends in one comparison: limit 3 and four
        // messages give "+1 +2 +3 C +4".
        std::string calls;
        for (const auto& entry : view.entries) {
            if (!calls.empty()) calls += ' ';
            calls += entry.cleared ? "C" : "+" + entry.text;
        }
        return calls;
    }

    // Members are built in this order: the log takes the settings in its initialiser, and the
    // constructor body needs the directory for the path and the view for registering.
    TempDir dir;
    Settings settings;
    EventLog log;
    RecordingView view;
};

bool SameColour(LogColour a, LogColour b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

TEST(LogColours, EachKindHasItsOwn) {
    EXPECT_TRUE(SameColour(ColourOf(LogKind::System), {0, 127, 0}));
    EXPECT_TRUE(SameColour(ColourOf(LogKind::Entry), {0, 0, 127}));
    EXPECT_TRUE(SameColour(ColourOf(LogKind::Talk), {0, 0, 0}));
}

TEST_F(EventLogTest, FlagsRouteEachKindToScreenFileOrBoth) {
    struct Case {
        LogKind kind;
        int screen, file;
        bool shown, written;
    };
    const Case cases[] = {
        {LogKind::System, 1, 0, true, false},
        {LogKind::System, 0, 1, false, true},
        {LogKind::Entry, 1, 1, true, true},
        {LogKind::Entry, 0, 1, false, true},
        {LogKind::Talk, 1, 0, true, false},
        {LogKind::Talk, 7, -1, true, true},  // any non-zero value means on
    };
    for (const Case& c : cases) {
        // Packs the case into one number for the failure text: Talk is 2, so its case with 7 and
        // -1 is traced as 200 + 70 - 1 = 269.
        SCOPED_TRACE(static_cast<int>(c.kind) * 100 + c.screen * 10 + c.file);
        // The other kinds' flags are the opposite, so reading the wrong kind shows.
        for (LogKind other : {LogKind::System, LogKind::Entry, LogKind::Talk})
            SetFlags(other, c.screen ? 0 : 1, c.file ? 0 : 1);
        // Has to come after the loop, which gives the opposite flags to all three kinds, this one
        // included.
        SetFlags(c.kind, c.screen, c.file);
        view.entries.clear();
        // Each case starts without a file, so the bytes read below come from this message alone.
        std::filesystem::remove(LogFile());

        LogEvent(log, c.kind, "msg %s %d", {"x", 42});

        if (c.shown) {
            ASSERT_EQ(view.entries.size(), 1u);
            EXPECT_EQ(view.entries[0].text, "msg x 42");
            EXPECT_TRUE(SameColour(view.entries[0].colour, ColourOf(c.kind)));
        } else {
            EXPECT_TRUE(view.entries.empty());
        }
        // Where the file flag is off there is no file at all, so this counts on ReadFile giving an
        // empty string for a missing one.
        EXPECT_EQ(FileBytes(), c.written ? "msg x 42\r\n" : "");
    }
}

TEST_F(EventLogTest, BothFlagsOffOrAnUnknownKindDoesNothingAtAll) {
    // With a limit of 1 a single shown line is enough to make the next message clear the view. A
    // dropped message that still reached the limit check would therefore leave a clear in the
    // entries.
    settings.lineLimit = 1;
    SetFlags(LogKind::System, 1, 1);
    LogEvent(log, LogKind::System, "one");
    LogEvent(log, LogKind::System, "two");  // the view is now over its limit
    view.entries.clear();
    std::filesystem::remove(LogFile());

    SetFlags(LogKind::Talk, 0, 0);
    LogEvent(log, LogKind::Talk, "silent");
    // 3 and -1 lie just outside the kinds 0 to 2, on either side of the flag arrays.
    LogEvent(log, static_cast<LogKind>(3), "bad kind");
    LogEvent(log, static_cast<LogKind>(-1), "bad kind");

    EXPECT_TRUE(view.entries.empty()) << "not even an auto-clear: " << Calls();
    EXPECT_FALSE(FileExists());
}

TEST_F(EventLogTest, AutoClearEmptiesTheViewOnceItHoldsTheLimit) {
    settings.lineLimit = 3;
    for (const char* text : {"1", "2", "3", "4", "5", "6", "7"})
        LogEvent(log, LogKind::System, text);
    // An empty view counts as one line, so three messages bring the count to 4, over the limit of
    // 3. The check comes before the append: "4" clears first and is then shown, and "7" does the
    // same.
    EXPECT_EQ(Calls(), "+1 +2 +3 C +4 +5 +6 C +7");
    EXPECT_EQ(view.Shown(), std::vector<std::string>{"7"});
}

TEST_F(EventLogTest, AFileOnlyMessageCanEmptyTheViewWithoutShowingItself) {
    settings.lineLimit = 3;
    // The limit is checked even for a message that is not shown, but just shown messages add to
    // the count. The file has "to file" alone because System messages are not written under the
    // default flags.
    SetFlags(LogKind::Talk, 0, 1);
    for (const char* text : {"1", "2", "3"}) LogEvent(log, LogKind::System, text);
    LogEvent(log, LogKind::Talk, "to file");
    EXPECT_EQ(Calls(), "+1 +2 +3 C");
    EXPECT_TRUE(view.Shown().empty());
    EXPECT_EQ(FileBytes(), "to file\r\n");

    // The emptied view counts from one again.
    for (const char* text : {"a", "b", "c", "d"}) LogEvent(log, LogKind::System, text);
    EXPECT_EQ(Calls(), "+1 +2 +3 C +a +b +c C +d");
}

TEST_F(EventLogTest, NegativeLimitKeepsOnlyTheNewestMessage) {
    settings.lineLimit = -5;
    SetFlags(LogKind::Talk, 0, 1);
    LogEvent(log, LogKind::System, "a");
    LogEvent(log, LogKind::System, "b");
    LogEvent(log, LogKind::Talk, "file only");
    // The one line of an empty view is already more than -5, so every message clears first, even
    // the very first one and the one bound for the file.
    EXPECT_EQ(Calls(), "C +a C +b C");
}

TEST_F(EventLogTest, InnerLineBreaksCountTowardsTheLimit) {
    settings.lineLimit = 3;
    LogEvent(log, LogKind::Talk, "%s", {"first\nsecond"});  // two lines
    LogEvent(log, LogKind::Talk, "c");
    LogEvent(log, LogKind::Talk, "d");
    // The first message adds two lines and "c" one, so the count is 1 + 2 + 1 = 4 and "d" clears.
    EXPECT_EQ(Calls(), "+first\nsecond +c C +d");
}

TEST_F(EventLogTest, ClearCommandRestartsTheCount) {
    settings.lineLimit = 3;
    LogEvent(log, LogKind::System, "a");
    LogEvent(log, LogKind::System, "b");
    // If the count ran on through this clear, "c" would bring it to 4 and "d" would clear.
    // Starting again from one, the next clear comes before "f".
    ClearLogView(log);
    for (const char* text : {"c", "d", "e", "f"}) LogEvent(log, LogKind::System, text);
    EXPECT_EQ(Calls(), "+a +b C +c +d +e C +f");
}

TEST_F(EventLogTest, AFreshlyRegisteredViewCountsAsEmpty) {
    settings.lineLimit = 3;
    for (const char* text : {"a", "b", "c"}) LogEvent(log, LogKind::System, text);
    RecordingView second;
    // The old view had reached its limit. Had its count passed to the new view, "d" would clear
    // that one before being shown.
    RegisterLogView(log, second.AsView());
    LogEvent(log, LogKind::System, "d");
    EXPECT_EQ(Calls(), "+a +b +c");
    ASSERT_EQ(second.entries.size(), 1u);
    EXPECT_FALSE(second.entries[0].cleared);
}

TEST_F(EventLogTest, WithoutAViewTheFileStillGetsEverything) {
    settings.lineLimit = 1;
    SetFlags(LogKind::System, 1, 1);
    LogEvent(log, LogKind::System, "before");
    WithdrawLogView(log);
    LogEvent(log, LogKind::System, "after");
    // Clearing with no view registered must neither reach the withdrawn view nor disturb the file.
    ClearLogView(log);
    LogEvent(log, LogKind::System, "%s", {"later"});

    EXPECT_EQ(Calls(), "+before");
    EXPECT_EQ(FileBytes(), "before\r\nafter\r\nlater\r\n");
}

TEST_F(EventLogTest, FileRecordsAreTheMessageBytesAndCrLfInLoggingOrder) {
    WriteFile(LogFile(), "kept\r\n");
    SetFlags(LogKind::System, 0, 1);
    SetFlags(LogKind::Entry, 1, 1);
    SetFlags(LogKind::Talk, 0, 1);
    // "サーバー起動", then "[入室] %s (%s)"
    LogEvent(log, LogKind::System, "\x83T\x81[\x83o\x81[\x8BN\x93\xAE");
    // The first "[" here is a plain bracket, while in the call above "\x81[" is one two-byte
    // character of code page 932, whose second byte may be an ASCII value.
    LogEvent(log, LogKind::Entry, "[\x93\xFC\x8E\xBA] %s (%s)", {"taro", "192.0.2.5"});
    LogEvent(log, LogKind::Talk, "%s : %s", {"taro", "a\r\nb"});
    LogEvent(log, LogKind::System, "http://%s:%d/", {"127.0.0.1", 8080});

    EXPECT_EQ(FileBytes(), "kept\r\n"
                           "\x83T\x81[\x83o\x81[\x8BN\x93\xAE\r\n"
                           "[\x93\xFC\x8E\xBA] taro (192.0.2.5)\r\n"
                           "taro : a\r\nb\r\n"
                           "http://127.0.0.1:8080/\r\n");
}

TEST_F(EventLogTest, LongMessagesAreCutAt1023BytesOnScreenAndInTheFile) {
    SetFlags(LogKind::Talk, 1, 1);
    std::string longText(2000, 'x');
    LogEvent(log, LogKind::Talk, "%s", {longText.c_str()});
    ASSERT_EQ(view.entries.size(), 1u);
    EXPECT_EQ(view.entries[0].text, std::string(1023, 'x'));
    // The cut applies to the message and the line end is added afterwards, so the record takes
    // 1025 bytes.
    EXPECT_EQ(FileBytes(), std::string(1023, 'x') + "\r\n");
}

TEST_F(EventLogTest, EmptyPathWritesNothingAndSaysNothing) {
    SetFlags(LogKind::Entry, 1, 1);
    settings.logPath.Set("");
    LogEvent(log, LogKind::Entry, "one");
    EXPECT_EQ(Calls(), "+one");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

// "ログファイルに書き込めません: " and "ログファイルに書き込めるようになりました: ".
const std::string kCannotWrite =
    "\x83\x8D\x83O\x83t\x83@\x83" "C\x83\x8B\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC"
    "\x82\xB9\x82\xF1: ";
// Both literals are split before "C" because a hex escape takes in every hex digit after it, and
// "\x83C" would be read as a single number.
const std::string kWritableAgain =
    "\x83\x8D\x83O\x83t\x83@\x83" "C\x83\x8B\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xE9"
    "\x82\xE6\x82\xA4\x82\xC9\x82\xC8\x82\xE8\x82\xDC\x82\xB5\x82\xBD: ";

TEST_F(EventLogTest, AnUnwritableFileIsToldOnceAndOnceMoreWhenItWritesAgain) {
    struct Case {
        const char* name;
        std::string path;
        std::string named;  // the path as the record names it
        const char* reason;
    };
    const Case cases[] = {
        {"missing directory", dir.File("missing/kestavor.log"), dir.File("missing/kestavor.log"),
         "No such file or directory"},
        {"a directory", dir.File("folder"), dir.File("folder"), "Is a directory"},
        // Written by hand in UTF-8: named in code page 932, as every record is.
        {"a UTF-8 name", dir.File("日誌/k.log"), dir.File("\x93\xFA\x8E\x8F/k.log"),
         "No such file or directory"},
    };
    std::filesystem::create_directory(dir.File("folder"));
    SetFlags(LogKind::Entry, 1, 1);
    SetFlags(LogKind::Talk, 0, 1);  // file only: the notice still reaches the screen
    SetFlags(LogKind::System, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.entries.clear();
        settings.logPath.Set(c.path);
        LogEvent(log, LogKind::Talk, "one");
        LogEvent(log, LogKind::Entry, "two");
        LogEvent(log, LogKind::Talk, "three");
        const std::string told = kCannotWrite + c.named + ": " + c.reason;
        // "one" meets the failure and brings the notice though it is not itself shown, "two" is
        // shown without a second notice, and "three" leaves no trace.
        EXPECT_EQ(Calls(), "+" + told + " +two");
        EXPECT_TRUE(SameColour(view.entries[0].colour, ColourOf(LogKind::System)));

        view.entries.clear();
        // Writing successfully again also ends the failure, so the next case's bad path is told
        // afresh.
        settings.logPath.Set(LogFile());
        LogEvent(log, LogKind::Talk, "four");
        LogEvent(log, LogKind::Talk, "five");
        EXPECT_EQ(Calls(), "+" + kWritableAgain + LogFile());
        EXPECT_EQ(FileBytes(), "four\r\nfive\r\n");
        std::filesystem::remove(LogFile());
    }
    // The notices are lines of the view like any other, for the auto-clear.
    EXPECT_EQ(LoggedViewLines(log), 1 + 3 * 3);
}

TEST_F(EventLogTest, TheFileIsOpenedUnderTheUtf8FormOfTheHeldPath) {
    struct Case {
        const char* held;  // as the settings file holds it
        const char* name;  // the Linux file name
    };
    const Case cases[] = {
        {"\x83\x8D\x83O.txt", "ログ.txt"},   // code page 932, as the dialog saves it
        {"caf\x82\xA0.log", "cafあ.log"},
        {"日誌.log", "日誌.log"},  // written by hand in UTF-8
    };
    SetFlags(LogKind::System, 0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.logPath.Set(dir.File(c.held));
        LogEvent(log, LogKind::System, "line");
        EXPECT_EQ(ReadFile(dir.File(c.name)), "line\r\n");
    }
    // Reading by the expected name would not reveal a second file made under another name, so the
    // files are counted too.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 3u);  // no file under the raw bytes
}

TEST(LinesOf, EachKindOfLineBreakCountsOnce) {
    struct Case {
        std::string_view text;
        long lines;
    };
    // "\r\n" is one break but "\n\r" is two, and "\r\r\n" is a lone "\r" followed by a pair. A
    // break at the end opens another, empty line, so "end\r" has two.
    const Case cases[] = {
        {"", 1},         {"abc", 1},       {"a\r\nb", 2},  {"a\rb", 2},
        {"a\nb", 2},     {"a\n\rb", 3},    {"\r\n\r\n", 3}, {"\r\r\n", 3},
        {"end\r", 2},    {"a\nb\rc\r\nd", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(LinesOf(c.text), c.lines) << c.text;
}

TEST_F(EventLogTest, ConcurrentLoggersNeverInterleaveRecords) {
    constexpr int kThreads = 8;
    constexpr int kEach = 200;
    settings.lineLimit = 50;
    SetFlags(LogKind::Talk, 1, 1);
    // Long records give interleaving a chance to show, yet stay under the 1023-byte cut: "7:199:"
    // and the padding make 606 bytes.
    const std::string padding(600, 'p');

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                LogEvent(log, LogKind::Talk, "%d:%d:%s", {t, i, padding.c_str()});
        });
    }
    // The file and the view's entries are read below without a lock, so all the writers must have
    // finished.
    for (auto& thread : threads) thread.join();

    // Every record whole, each thread's in its own order, and the view saw the same
    // sequence as the file, since both are written in one step under the lock.
    std::string bytes = FileBytes();
    std::vector<int> next(kThreads, 0);
    std::vector<std::string> records;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        std::string record = bytes.substr(start, end - start);
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(record.c_str(), "%d:%d:", &t, &i), 2) << record;
        ASSERT_TRUE(t >= 0 && t < kThreads) << record;
        // Each thread's numbers must run from 0 without a gap or repeat. With the total of 1600
        // checked below, no record can be lost.
        EXPECT_EQ(i, next[t]++);
        EXPECT_EQ(record, std::to_string(t) + ":" + std::to_string(i) + ":" + padding);
        records.push_back(record);
        start = end + 2;
    }
    EXPECT_EQ(records.size(), static_cast<std::size_t>(kThreads * kEach));

    std::vector<std::string> shown;
    // The limit of 50 makes the view clear many times during the run; the clears are left out
    // since the file has no counterpart for them.
    for (const auto& entry : view.entries)
        if (!entry.cleared) shown.push_back(entry.text);
    EXPECT_EQ(shown, records);
}

}  // namespace
