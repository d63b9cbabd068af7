// The main window's log view: a read-only, unwrapped, coloured text view that shows the
// event log's messages. Lives and is changed on the window thread only; the LogView it
// hands to the event log may be called from any thread under the log lock and only
// queues a copy of the text to the window thread, so no caller ever waits for it.
#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QString>
#include <string_view>

#include "eventlog/event_log.h"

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
};
