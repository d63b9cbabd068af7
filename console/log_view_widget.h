// The main window's log view: a read-only, unwrapped, coloured text view that shows the
// event log's messages. Lives and is changed on the window thread only; the LogView it
// hands to the event log may be called from any thread under the log lock and only
// adds a copy of the text to a hand-over the window thread takes in batches, so no
// caller ever waits for it. The hand-over is bounded as kestavord's screen is (lines
// left out, then a notice), and the view keeps at most kViewLineCap lines.
#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QString>
#include <cstddef>
#include <deque>
#include <string_view>

#include "eventlog/event_log.h"
#include "platform/thread_safety.h"

// Lines the view keeps, the oldest going first: a flood with auto-clear off (LineLimit
// 0) must not grow the window without end. The event log's own count is not affected.
inline constexpr int kViewLineCap = 10000;

// The system's code page 932 bytes as Unicode for the screen, with every CR LF, lone
// CR and lone LF turned into one '\n'. Safe on any thread.
QString ViewTextOf(std::string_view cp932);

class LogViewWidget : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit LogViewWidget(QWidget* parent = nullptr);

    // Callbacks for RegisterLogView; the context is this widget. Calls queued for a
    // widget that has been destroyed are dropped by Qt.
    LogView AsLogView();

    // Window thread: shows `text` ('\n' separated) in `colour`, then a line break, at
    // the end of the view; the view scrolls to it only when it was showing the end.
    void AppendMessage(const QColor& colour, const QString& text);
    // Window thread: empties the view.
    void ClearMessages();

private:
    int shownMaximum_ = 0;  // the vertical bar's range as last seen
    struct HandedLine {
        QColor colour;
        QString text;
    };
    // Under the hand-over lock: adds `line`, shown from `cp932`, if the backlog takes it,
    // after the notice of lines left out when there were some; else counts its lines as
    // left out.
    void HandOver(HandedLine line, std::string_view cp932) REQUIRES(handOverLock_);
    // Under the hand-over lock: posts a ShowHandedOver call unless one is on its way.
    void PostShow() REQUIRES(handOverLock_);
    // Window thread: shows what has been handed over since the last time.
    void ShowHandedOver();

    // The hand-over from the logging threads.
    Mutex handOverLock_;
    std::deque<HandedLine> handed_ GUARDED_BY(handOverLock_);
    std::size_t handedBytes_ GUARDED_BY(handOverLock_) = 0;
    bool clearFirst_ GUARDED_BY(handOverLock_) = false;  // a clear came after the shown lines
    long dropped_ GUARDED_BY(handOverLock_) = 0;         // lines left out since the notice
    bool showPosted_ GUARDED_BY(handOverLock_) = false;  // a ShowHandedOver call is on its way
};
