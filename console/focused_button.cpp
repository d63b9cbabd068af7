/*
 * Lets a key handler try the focused button first and fall back to its base class on false.
 */
#include "console/focused_button.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

bool PressFocusedButton(QWidget& window, const QKeyEvent& event) {
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    auto* button = qobject_cast<QPushButton*>(window.focusWidget());
    // Keypad Enter carries KeypadModifier, so that bit is masked out; Shift+Enter still returns
    // false.
    if (!enter || button == nullptr ||
        (event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    button->click();
    return true;
}
