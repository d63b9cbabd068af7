#include "console/log_view_widget.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QPalette>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <string>

#include "platform/codepage.h"
#include "platform/line_breaks.h"

QString ViewTextOf(std::string_view cp932) {
    // One line break per CR LF, lone CR or lone LF, as the event log counts them.
    const std::string lines = WithLineFeeds(Cp932ToUtf8(cp932));
    return QString::fromUtf8(lines.data(), static_cast<qsizetype>(lines.size()));
}

LogViewWidget::LogViewWidget(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("LogView"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMaximumBlockCount(0);  // the event log's auto-clear is the only limit
    // The kinds' colours are chosen for a light background whatever the desktop theme.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    // The main window's black is its own: the scroll bars and the square between them
    // keep the desktop's colour instead of inheriting it.
    colours.setBrush(QPalette::Window, QGuiApplication::palette().window());
    setPalette(colours);

    // Layout can change the range after an append (a long line brings the sideways bar,
    // which shortens the page), so the view follows the end until the operator scrolls.
    QScrollBar* down = verticalScrollBar();
    connect(down, &QScrollBar::rangeChanged, this, [this, down](int, int maximum) {
        if (followEnd_) down->setValue(maximum);
    });
    connect(down, &QScrollBar::actionTriggered, this, [this](int) { followEnd_ = false; });
}

LogView LogViewWidget::AsLogView() {
    LogView view;
    view.context = this;
    // Both run under the log lock on whichever thread logged: they only convert and
    // post, so a worker never waits for the window thread, and Qt keeps posted calls
    // in order. Nothing may escape into the logging thread.
    view.append = [](void* context, LogColour colour, std::string_view text) {
        try {
            auto* widget = static_cast<LogViewWidget*>(context);
            QColor shown(colour.red, colour.green, colour.blue);
            QString lines = ViewTextOf(text);
            QMetaObject::invokeMethod(
                widget, [widget, shown, lines] { widget->AppendMessage(shown, lines); },
                Qt::QueuedConnection);
        } catch (...) {
        }
    };
    view.clear = [](void* context) {
        try {
            auto* widget = static_cast<LogViewWidget*>(context);
            QMetaObject::invokeMethod(widget, [widget] { widget->ClearMessages(); },
                                      Qt::QueuedConnection);
        } catch (...) {
        }
    };
    return view;
}

void LogViewWidget::AppendMessage(const QColor& colour, const QString& text) {
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(colour);
    end.insertText(text + QLatin1Char('\n'), format);
    followEnd_ = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogViewWidget::ClearMessages() { clear(); }
