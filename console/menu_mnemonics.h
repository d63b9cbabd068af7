// Alt+letter on a menu bar whose titles share a mnemonic, as the operator knows it from
// the desktop the window comes from: Alt+S always opens the first menu with S
// ("サーバー(&S)"), never the next one. Qt would treat the shared letter as one ambiguous
// shortcut and open the menus in turn on every press. Once the bar is active, a plain
// S still moves on to the next menu with that letter, which is the bar's own handling.
// Window thread only.
#pragma once

#include <QObject>

class QMenuBar;

class MenuMnemonics : public QObject {
    Q_OBJECT

public:
    // Watches the keys of `bar`'s window and of the bar's menus; owned by the bar.
    explicit MenuMnemonics(QMenuBar& bar);

protected:
    bool eventFilter(QObject* target, QEvent* event) override;

private:
    QMenuBar& bar_;
};
