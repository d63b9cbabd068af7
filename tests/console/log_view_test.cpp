// The log view as the event log's LogView: code page 932 to Unicode, line breaks, the
// kinds' colours, scrolling (following the end only while it shows the end), and
// hand-over from other threads in logging order.
#include <gtest/gtest.h>

#include <QPoint>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <future>
#include <thread>
#include <vector>

#include "console/log_view_widget.h"
#include "console_rig.h"
#include "eventlog/screen_backlog.h"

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
    const QString notice = QString::fromStdString(
        DroppedLinesText(kFlood - static_cast<long>(kept.size())));
    EXPECT_EQ(shown[kept.size()], notice);
    EXPECT_EQ(LineColour(*rig.view, static_cast<int>(kept.size())), kSystemColour);
    EXPECT_EQ(shown.back(), "after");
    // The file keeps every record.
    EXPECT_EQ(QString::fromStdString(ReadFile(logDir.File("all.log"))).count("\r\n"), kFlood + 1);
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
