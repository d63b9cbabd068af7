// What the options dialog's tests share: its controls by ID, typing any text into an
// edit box as keys carrying it, and a click on a button or a check box's square.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPoint>
#include <QString>
#include <QTest>
#include <string>

#include "console/options_dialog.h"

inline QCheckBox* Box(OptionsDialog& dialog, int id) {
    return qobject_cast<QCheckBox*>(dialog.Control(id));
}
inline QLineEdit* Edit(OptionsDialog& dialog, int id) {
    return qobject_cast<QLineEdit*>(dialog.Control(id));
}
inline std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}
// Types `text` into `box` one character at a time, as keys carrying their text (QTest's
// own typing knows ASCII only).
inline void Type(QLineEdit* box, const QString& text) {
    for (uint codePoint : text.toUcs4()) {
        const char32_t one[] = {static_cast<char32_t>(codePoint)};
        const QString character = QString::fromUcs4(one, 1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
        QApplication::sendEvent(box, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
        QApplication::sendEvent(box, &release);
    }
}
// Clicks a button, or a check box's square.
inline void Press(OptionsDialog& dialog, int id) {
    QWidget* control = dialog.Control(id);
    const QPoint square(8, control->height() / 2);
    QTest::mouseClick(control, Qt::LeftButton, {},
                      qobject_cast<QCheckBox*>(control) ? square : QPoint());
}
