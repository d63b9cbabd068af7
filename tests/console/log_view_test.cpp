// The log view as the event log's LogView: code page 932 to Unicode, line breaks, the
// kinds' colours, scrolling (following the end only while it shows the end), and
// hand-over from other threads in logging order.
#include <gtest/gtest.h>

#include <QPoint>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cstdlib>
#include <new>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "console/log_view_widget.h"
#include "console_rig.h"
#include "eventlog/screen_backlog.h"

namespace {

// Allocation failure on demand, for this thread only: the next `allocationsLeft`
// allocations are made, then every one fails until the count is -1 again.
thread_local long allocationsLeft = -1;
thread_local long allocationsMade = 0;

}  // namespace

// Every form that pairs with the plain delete, so that each block is freed as it was
// taken (the aligned forms are left to the library, as a pair).
void* operator new(std::size_t size) {
    if (allocationsLeft == 0) throw std::bad_alloc();
    if (allocationsLeft > 0) --allocationsLeft;
    ++allocationsMade;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
    return operator new(size, nothrow);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

// A view registered with a test-owned log, as the main window registers its own, with
// the log's calls to it counted on the way.
struct ViewRig {
    ViewRig() : view(new LogViewWidget), counting(view->AsLogView()) {
        view->resize(400, 300);
        view->show();
        RegisterLogView(core.log, counting.AsLogView());
    }
    ~ViewRig() {
        WithdrawLogView(core.log);
        delete view;
        DeliverQueued();
    }
    ConsoleCore core;
    LogViewWidget* view;
    CountingView counting;
};

}  // namespace

TEST(LogView, ShowsCodePage932AsUnicodeWithOneLinePerBreak) {
    struct Case {
        const char* name;
        std::string bytes;
        QStringList lines;
    };
    const std::vector<Case> cases = {
        {"plain", "abc", {"abc"}},
        {"CR LF", "a\r\nb", {"a", "b"}},
        {"lone CR", "a\rb", {"a", "b"}},
        {"lone LF", "a\nb", {"a", "b"}},
        {"LF CR is two", "a\n\rb", {"a", "", "b"}},
        {"CR LF twice", "a\r\n\r\nb", {"a", "", "b"}},
        {"break at the end", "a\r", {"a", ""}},
        {"Shift_JIS", "\x83T\x81[\x83o\x81[\x8B" "N\x93\xAE", {QStringLiteral(u"サーバー起動")}},
        {"0x5C trail byte", "\x95\\\x8E\xA6", {QStringLiteral(u"表示")}},
        {"undecodable byte", "a\x80z", {QStringLiteral(u"a\uFFFDz")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewRig rig;
        LogEvent(rig.core.log, LogKind::Talk, "%s", {c.bytes.c_str()});
        DeliverQueued();
        EXPECT_EQ(ShownLines(*rig.view), c.lines);
        // The view's own count agrees with the one the log auto-clears by.
        EXPECT_EQ(ViewLineCount(*rig.view), LoggedViewLines(rig.core.log));
    }
}

TEST(LogView, EachKindInItsColourOnWhite) {
    ViewRig rig;
    LogEvent(rig.core.log, LogKind::System, "system");
    LogEvent(rig.core.log, LogKind::Entry, "entry");
    LogEvent(rig.core.log, LogKind::Talk, "talk\r\nsecond line");
    LogEvent(rig.core.log, LogKind::System, "system again");
    DeliverQueued();
    EXPECT_EQ(ShownLines(*rig.view),
              (QStringList{"system", "entry", "talk", "second line", "system again"}));
    const QColor colours[] = {kSystemColour, kEntryColour, kTalkColour, kTalkColour,
                              kSystemColour};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(LineColour(*rig.view, i), colours[i]) << i;
    EXPECT_EQ(rig.view->palette().color(QPalette::Base), QColor(Qt::white));
}

TEST(LogView, StaysScrolledToTheEndAndScrollsSideways) {
    ViewRig rig;
    std::string wide(600, 'w');
    for (int i = 0; i < 200; ++i) LogEvent(rig.core.log, LogKind::Talk, "line %d", {i});
    LogEvent(rig.core.log, LogKind::Talk, "%s", {wide.c_str()});
    DeliverQueued();
    QScrollBar* down = rig.view->verticalScrollBar();
    EXPECT_GT(down->maximum(), 0);
    EXPECT_EQ(down->value(), down->maximum());
    // The long line stays one line and the view scrolls sideways to show it.
    EXPECT_EQ(rig.view->document()->lastBlock().previous().layout()->lineCount(), 1);
    EXPECT_GT(rig.view->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(ShownLines(*rig.view).size(), 201);
}

TEST(LogView, FollowsNewLinesOnlyWhileShowingTheEnd) {
    ViewRig rig;
    QScrollBar* down = rig.view->verticalScrollBar();
    auto log = [&rig](int from, int to) {
        for (int i = from; i < to; ++i) LogEvent(rig.core.log, LogKind::Talk, "line %d", {i});
        DeliverQueued();
    };
    auto topLine = [&rig] {
        return rig.view->cursorForPosition(QPoint(4, 4)).block().text();
    };
    log(0, 100);
    ASSERT_GT(down->maximum(), 0);
    EXPECT_EQ(down->value(), down->maximum());

    // Scrolled up a few pages and a few lines, as the bar's page and arrow clicks do: the
    // lines on screen stay while more arrive, a long one with the sideways bar among them.
    for (int page = 0; page < 4; ++page) down->triggerAction(QAbstractSlider::SliderPageStepSub);
    down->triggerAction(QAbstractSlider::SliderSingleStepSub);
    const int held = down->value();
    const QString shown = topLine();
    ASSERT_LT(held, down->maximum());
    log(100, 150);
    LogEvent(rig.core.log, LogKind::Talk, "%s", {std::string(600, 'w').c_str()});
    log(150, 160);
    EXPECT_EQ(down->value(), held);
    EXPECT_EQ(topLine(), shown);

    // Back at the end, the view follows again.
    down->triggerAction(QAbstractSlider::SliderToMaximum);
    log(160, 200);
    EXPECT_EQ(down->value(), down->maximum());
    EXPECT_EQ(topLine(), rig.view->document()->findBlockByNumber(down->value()).text());

    // An auto-clear while scrolled up to the top empties the view; it follows after it.
    down->triggerAction(QAbstractSlider::SliderToMinimum);
    rig.core.settings.lineLimit = 250;
    log(200, 300);
    ASSERT_EQ(rig.counting.clears.load(), 1);
    ASSERT_NE(ShownLines(*rig.view).first(), "line 0");
    EXPECT_EQ(down->value(), down->maximum());
    EXPECT_EQ(ViewLineCount(*rig.view), LoggedViewLines(rig.core.log));
}

TEST(LogView, OtherThreadsNeverWaitAndTheirLinesKeepLoggingOrder) {
    TempDir logDir;
    ViewRig rig;
    std::string logFile = logDir.File("all.log");
    rig.core.settings.fileFlags[2] = 1;
    rig.core.settings.logPath.Set(logFile);

    // The window thread delivers nothing while the threads log: had a call waited for
    // it, the threads could not finish.
    constexpr int kThreads = 6;
    constexpr int kEach = 300;
    std::vector<std::future<void>> loggers;
    for (int t = 0; t < kThreads; ++t) {
        loggers.push_back(std::async(std::launch::async, [&rig, t] {
            for (int i = 0; i < kEach; ++i)
                LogEvent(rig.core.log, LogKind::Talk, "t%d-%d", {t, i});
        }));
    }
    bool finishedAlone = true;
    for (auto& logger : loggers)
        if (logger.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            finishedAlone = false;
    if (!finishedAlone) {  // let blocked threads go before failing, so the test ends
        PumpUntil([&loggers] {
            for (auto& logger : loggers)
                if (logger.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                    return false;
            return true;
        }, 30000);
    }
    ASSERT_TRUE(finishedAlone) << "a logging thread waited for the window thread";
    EXPECT_EQ(ShownLines(*rig.view).size(), 0);  // handed over, not yet shown

    DeliverQueued();
    QStringList shown = ShownLines(*rig.view);
    ASSERT_EQ(shown.size(), kThreads * kEach);
    // The file is written under the log lock, so it holds the logging order.
    QStringList logged = QString::fromStdString(ReadFile(logFile)).split("\r\n");
    logged.removeLast();
    EXPECT_EQ(shown, logged);
}

TEST(LogView, CallsQueuedForAViewThatIsGoneAreDropped) {
    ConsoleCore core;
    auto* view = new LogViewWidget;
    RegisterLogView(core.log, view->AsLogView());
    for (int i = 0; i < 50; ++i) LogEvent(core.log, LogKind::System, "queued %d", {i});
    ClearLogView(core.log);
    WithdrawLogView(core.log);
    delete view;
    DeliverQueued();  // would touch the deleted view if the calls were not dropped
    LogEvent(core.log, LogKind::System, "after");
    DeliverQueued();
    SUCCEED();
}

TEST(LogView, AutoClearByTheLineLimitArrivesInOrder) {
    ViewRig rig;
    rig.core.settings.lineLimit = 3;
    for (int i = 1; i <= 7; ++i) LogEvent(rig.core.log, LogKind::Entry, "m%d", {i});
    DeliverQueued();
    // 1-3 fill the view, 4 empties it and starts over, 7 does so again.
    EXPECT_EQ(ShownLines(*rig.view), QStringList{"m7"});
    EXPECT_EQ(rig.counting.clears.load(), 2);
    EXPECT_EQ(rig.counting.messages.load(), 7);

    rig.core.settings.lineLimit = -5;  // empties before every message
    LogEvent(rig.core.log, LogKind::Entry, "n1");
    LogEvent(rig.core.log, LogKind::Entry, "n2");
    DeliverQueued();
    EXPECT_EQ(ShownLines(*rig.view), QStringList{"n2"});
}

TEST(LogView, WhatWaitsForTheWindowIsBoundedAndTheGapToldAsKestavordTellsIt) {
    TempDir logDir;
    ViewRig rig;
    rig.core.settings.fileFlags[2] = 1;
    rig.core.settings.logPath.Set(logDir.File("all.log"));
    // A flood the window thread does not take meanwhile, as under a post flood.
    constexpr int kFlood = 2000;
    const std::string kilobyte(1000, 'k');
    for (int i = 0; i < kFlood; ++i)
        LogEvent(rig.core.log, LogKind::Talk, "%d %s", {i, kilobyte.c_str()});
    DeliverQueued();
    const QStringList kept = ShownLines(*rig.view);
    qsizetype keptBytes = 0;
    for (const QString& line : kept) keptBytes += line.size() + 1;
    EXPECT_LE(static_cast<std::size_t>(keptBytes), kScreenBacklogBytes);
    ASSERT_GT(kept.size(), 0);
    EXPECT_TRUE(kept.front().startsWith("0 "));  // the oldest are kept, the rest left out

    LogEvent(rig.core.log, LogKind::Talk, "after");
    DeliverQueued();
    const QStringList shown = ShownLines(*rig.view);
    ASSERT_EQ(shown.size(), kept.size() + 2);
    const QString notice = ViewTextOf(DroppedLinesText(kFlood - static_cast<long>(kept.size())));
    EXPECT_EQ(shown[kept.size()], notice);
    EXPECT_EQ(LineColour(*rig.view, static_cast<int>(kept.size())), kSystemColour);
    EXPECT_EQ(shown.back(), "after");
    // The file keeps every record.
    EXPECT_EQ(QString::fromStdString(ReadFile(logDir.File("all.log"))).count("\r\n"), kFlood + 1);
}

// The bound counts the notice as it counts every message, in code page 932 bytes and
// one for the break: the notice and the message after it go in when they fit to the
// byte, and neither when one byte is missing. The notice counts the lines left out.
TEST(LogView, TheBacklogCountsTheNoticeInTheUnitOfEveryMessage) {
    for (std::size_t missing : {0, 1}) {
        SCOPED_TRACE(missing);
        ViewRig rig;
        EventLog& log = rig.core.log;
        constexpr long kLeftOut = 3;  // messages of two lines each
        const std::string notice = DroppedLinesText(2 * kLeftOut);
        const std::size_t room = notice.size() + 1 + std::string("after").size() + 1 - missing;
        int filling = 0;
        for (std::size_t left = kScreenBacklogBytes - room; left > 0; ++filling) {
            const std::size_t size = std::min<std::size_t>(left - 1, 1000);
            LogEvent(log, LogKind::Talk, "%s", {std::string(size, 'f').c_str()});
            left -= size + 1;
        }
        const std::string twoLines = std::string(500, 'x') + "\r\n" + std::string(500, 'y');
        for (long i = 0; i < kLeftOut; ++i) LogEvent(log, LogKind::Talk, "%s", {twoLines.c_str()});
        LogEvent(log, LogKind::Talk, "after");
        DeliverQueued();
        LogEvent(log, LogKind::Talk, "last");
        DeliverQueued();

        QStringList expected = missing == 0
            ? QStringList{ViewTextOf(notice), "after", "last"}
            : QStringList{ViewTextOf(DroppedLinesText(2 * kLeftOut + 1)), "last"};
        const QStringList shown = ShownLines(*rig.view);
        ASSERT_EQ(shown.size(), filling + expected.size());
        EXPECT_EQ(shown.mid(filling), expected);
    }
}

// Whatever allocation fails while a line is handed over (its copy, the hand-over's room,
// the call that shows it), the line may be lost, but the view is not: the next line
// shows. Each allocation of one hand-over is failed in turn.
TEST(LogView, AnAllocationThatFailsInTheHandOverNeverStopsTheView) {
    LogViewWidget view;
    const LogView callbacks = view.AsLogView();
    const LogColour talk = ColourOf(LogKind::Talk);
    allocationsMade = 0;
    callbacks.append(callbacks.context, talk, "counted");
    const long perLine = allocationsMade;
    DeliverQueued();
    ASSERT_GT(perLine, 0);
    for (long made = 0; made <= perLine; ++made) {
        SCOPED_TRACE(made);
        allocationsLeft = made;
        callbacks.append(callbacks.context, talk, "maybe lost");
        allocationsLeft = -1;
        const QString next = QStringLiteral("next %1").arg(made);
        callbacks.append(callbacks.context, talk, next.toStdString());
        DeliverQueued();
        EXPECT_EQ(ShownLines(view).value(ShownLines(view).size() - 1), next);
    }
}

TEST(LogView, KeepsAtMostItsCapOfLinesWithAutoClearOff) {
    ViewRig rig;
    constexpr int kLogged = kViewLineCap + 500;
    for (int i = 0; i < kLogged; ++i) {
        LogEvent(rig.core.log, LogKind::Talk, "line %d", {i});
        if (i % 1000 == 999) DeliverQueued();  // the window keeps up: nothing is left out
    }
    DeliverQueued();
    const QStringList shown = ShownLines(*rig.view);
    EXPECT_GE(shown.size(), kViewLineCap - 1);
    EXPECT_LE(shown.size(), kViewLineCap);
    EXPECT_EQ(shown.back(), QString("line %1").arg(kLogged - 1));
    EXPECT_EQ(shown.front(), QString("line %1").arg(kLogged - shown.size()));
    // The log's own count, by which LineLimit clears, still counts every line.
    EXPECT_EQ(LoggedViewLines(rig.core.log), kLogged + 1);

    // Scrolled up at the cap, the first lines let go as new ones come: the lines on
    // screen stay on screen all the same.
    QScrollBar* down = rig.view->verticalScrollBar();
    down->setValue(down->maximum() / 2);
    const QString top = rig.view->cursorForPosition(QPoint(4, 4)).block().text();
    for (int i = kLogged; i < kLogged + 300; ++i) LogEvent(rig.core.log, LogKind::Talk, "line %d", {i});
    DeliverQueued();
    EXPECT_EQ(rig.view->cursorForPosition(QPoint(4, 4)).block().text(), top);
}
