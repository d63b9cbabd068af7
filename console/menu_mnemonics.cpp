#include "console/menu_mnemonics.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace {

// Whether `target` is a widget of the bar's window or of one of the bar's menus (each a
// window of its own, parented to the bar). A dialog over the window is neither.
bool Belongs(const QObject* target, const QMenuBar& bar) {
    const auto* widget = qobject_cast<const QWidget*>(target);
    if (widget == nullptr) return false;
    const QWidget* window = widget->window();
    if (window == bar.window()) return true;
    return qobject_cast<const QMenu*>(window) != nullptr && window->parentWidget() == &bar;
}

// The first visible, enabled title of `bar` whose mnemonic is Alt+`key`, when more than
// one title has it; nullptr otherwise (a letter of its own is Qt's to handle).
QAction* FirstOfShared(const QMenuBar& bar, int key) {
    QAction* first = nullptr;
    int sharing = 0;
    for (QAction* title : bar.actions()) {
        if (!title->isVisible() || title->menu() == nullptr) continue;
        QKeySequence mnemonic = QKeySequence::mnemonic(title->text());
        if (mnemonic.isEmpty() || mnemonic[0].key() != key) continue;
        ++sharing;
        if (first == nullptr && title->isEnabled()) first = title;
    }
    return sharing > 1 ? first : nullptr;
}

}  // namespace

MenuMnemonics::MenuMnemonics(QMenuBar& bar) : QObject(&bar), bar_(bar) {
    qApp->installEventFilter(this);
}

bool MenuMnemonics::eventFilter(QObject* target, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers held =
        key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier);
    if (held != Qt::AltModifier || key->isAutoRepeat()) return false;
    if (!Belongs(target, bar_)) return false;
    QAction* first = FirstOfShared(bar_, key->key());
    if (first == nullptr) return false;
    if (type == QEvent::ShortcutOverride) {
        // Claimed here, so the shortcut map never sees the ambiguous Alt+letter and the
        // key comes back as a plain key press.
        event->accept();
        return true;
    }
    bar_.setActiveAction(first);
    return true;
}
