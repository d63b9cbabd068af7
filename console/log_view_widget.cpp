#include "console/log_view_widget.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QPalette>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <string>

#include "eventlog/screen_backlog.h"
#include "platform/screen_text.h"
#include "platform/line_breaks.h"

QString ViewTextOf(std::string_view cp932) {
    // One line break per CR LF, lone CR or lone LF, as the event log counts them.
    const std::string lines = WithLineFeeds(ScreenText(cp932));
    return QString::fromUtf8(lines.data(), static_cast<qsizetype>(lines.size()));
}

LogViewWidget::LogViewWidget(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("LogView"));
    setAccessibleName(QStringLiteral(u"イベントログ"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMaximumBlockCount(kViewLineCap);
    // The kinds' colours are chosen for a light background whatever the desktop theme.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    // The main window's black is its own: the scroll bars and the square between them
    // keep the desktop's colour instead of inheriting it.
    colours.setBrush(QPalette::Window, QGuiApplication::palette().window());
    setPalette(colours);

    // The view follows new lines while it shows the end, as a terminal does; scrolled
    // up, the lines on screen stay. The bar's own value says which (the view moves it
    // without signals when paged). A range that changes after an append (a long line
    // brings the sideways bar, which shortens the page) is followed from the end only.
    QScrollBar* down = verticalScrollBar();
    connect(down, &QScrollBar::rangeChanged, this, [this, down](int, int maximum) {
        if (down->value() >= shownMaximum_) down->setValue(maximum);
        shownMaximum_ = maximum;
    });
}

LogView LogViewWidget::AsLogView() {
    LogView view;
    view.context = this;
    // Both run under the log lock on whichever thread logged: they only convert and add
    // to the hand-over, posting one call to show it when it was empty, so a worker never
    // waits for the window thread and the window takes many lines per call. Nothing may
    // escape into the logging thread.
    view.append = [](void* context, LogColour colour, std::string_view text) {
        auto* widget = static_cast<LogViewWidget*>(context);
        try {
            HandedLine line{QColor(colour.red, colour.green, colour.blue), ViewTextOf(text)};
            MutexLock hold(widget->handOverLock_);
            widget->HandOver(std::move(line), text);
            widget->PostShow();
        } catch (...) {
        }
    };
    view.clear = [](void* context) {
        auto* widget = static_cast<LogViewWidget*>(context);
        try {
            MutexLock hold(widget->handOverLock_);
            // Lines not yet shown would go at once: they are never shown.
            widget->handed_.clear();
            widget->handedBytes_ = 0;
            widget->clearFirst_ = true;
            widget->PostShow();
        } catch (...) {
        }
    };
    // The view is the window's only look back, and has no time of its own.
    view.showsRecordTime = true;
    return view;
}

void LogViewWidget::HandOver(HandedLine line, std::string_view cp932) {
    const bool withNotice = NoticeDue(dropped_);
    HandedLine notice;
    std::size_t noticeBytes = 0;
    if (withNotice) {
        const LogColour system = ColourOf(LogKind::System);
        const std::string text = DroppedLinesText(dropped_);
        notice = {QColor(system.red, system.green, system.blue), ViewTextOf(text)};
        noticeBytes = BacklogBytesOf(text);
    }
    const std::size_t bytes = BacklogBytesOf(cp932) + noticeBytes;
    const bool fits = BacklogTakes(handedBytes_, bytes);
    if (fits) {
        if (withNotice) handed_.push_back(std::move(notice));
        handed_.push_back(std::move(line));
        handedBytes_ += bytes;
    }
    CountOffered(dropped_, fits, cp932);
}

void LogViewWidget::PostShow() {
    if (showPosted_) return;
    // Marked only once the call is on its way: a post that throws (no memory for the
    // call) leaves the next line to post it, rather than every later line waiting for a
    // call that never comes.
    showPosted_ = QMetaObject::invokeMethod(this, [this] { ShowHandedOver(); },
                                            Qt::QueuedConnection);
}

void LogViewWidget::ShowHandedOver() {
    std::deque<HandedLine> lines;
    bool clearFirst = false;
    {
        MutexLock hold(handOverLock_);
        lines.swap(handed_);
        handedBytes_ = 0;
        clearFirst = clearFirst_;
        clearFirst_ = false;
        showPosted_ = false;
    }
    if (clearFirst) ClearMessages();
    for (const HandedLine& line : lines) AppendMessage(line.colour, line.text);
}

void LogViewWidget::AppendMessage(const QColor& colour, const QString& text) {
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(colour);
    QScrollBar* down = verticalScrollBar();
    QScrollBar* across = horizontalScrollBar();
    const bool atEnd = down->value() >= down->maximum();
    const int held = down->value();
    const int heldAcross = across->value();
    const int linesBefore = document()->blockCount();
    // The view's own caret sits at the end unless the operator clicked elsewhere, so the
    // insertion moves it and the view scrolls to show it; scrolled up, that is undone.
    end.insertText(text + QLatin1Char('\n'), format);
    if (atEnd) {
        down->setValue(down->maximum());
    } else {
        // At the line cap the view lets go of its first lines: the ones on screen moved up
        // by as many, and the bar counts lines.
        const int letGo = std::max(0, linesBefore + 1 - document()->blockCount());
        down->setValue(std::max(0, held - letGo));
        across->setValue(heldAcross);
    }
}

void LogViewWidget::ClearMessages() { clear(); }
