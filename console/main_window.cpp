#include "console/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPalette>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>

#include "chat/participants.h"
#include "chat/room.h"
#include "console/about_box.h"
#include "console/log_view_widget.h"
#include "console/menu_commands.h"
#include "console/menu_mnemonics.h"
#include "console/options_dialog.h"
#include "console/participants_window.h"
#include "console/room_status_bar.h"
#include "console/window_icon.h"
#include "eventlog/event_log.h"
#include "http/server.h"
#include "program/server_commands.h"

// The resources live in a static library: nothing would pull them into the program
// unless some code names them. Outside any namespace, as Q_INIT_RESOURCE requires (its
// declaration would otherwise name a function of that namespace); hence static.
static void LoadConsoleResources() { Q_INIT_RESOURCE(kestavor); }

namespace {

// A typical long record, which the window shows whole at its first opening: an entry
// with a desktop browser's User-Agent, after the time LogTimeStamp puts before it.
constexpr const char16_t* kTypicalRecord =
    u"2027-01-03 21:07:09 [入室] 名前名前 (203.0.113.255) by Mozilla/5.0 (X11; Linux x86_64; "
    u"rv:128.0) Gecko/20100101 Firefox/128.0";
constexpr int kTypicalLines = 20;  // and this many lines of them

// Where the window's size and place are kept between runs (~/.config/kestavor/).
QSettings WindowPlaces() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("kestavor"),
                     QStringLiteral("kestavor"));
}
const QString kGeometryKey = QStringLiteral("MainWindow/geometry");

void OnRunningState(void* context, bool running) {
    static_cast<MainWindow*>(context)->SetMenuState(running);
}

}  // namespace

MainWindow::MainWindow(Server& server, EventLog& log, Settings& settings)
    : server_(server), log_(log), settings_(settings) {
    LoadConsoleResources();
    setObjectName(QStringLiteral("Kestavor_MainWindow"));
    setWindowTitle(QStringLiteral(u"Kestavorチャット"));
    setWindowIcon(WindowIcon());
    // Caption with close and minimise boxes, a sizing frame, no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    BuildMenu();
    view_ = new LogViewWidget(this);
    setCentralWidget(view_);
    status_ = new RoomStatusBar(server_, this);
    // The bar keeps the desktop's colours, as the menu bar does.
    QPalette desktop = QGuiApplication::palette();
    desktop.setBrush(QPalette::Window, desktop.window());
    status_->setPalette(desktop);
    status_->setAutoFillBackground(true);
    setStatusBar(status_);
    RegisterLogView(log_, view_->AsLogView());
    viewRegistered_ = true;

    if (!restoreGeometry(WindowPlaces().value(kGeometryKey).toByteArray())) PlaceFirstTime();
}

void MainWindow::PlaceFirstTime() {
    const QFontMetrics metrics = view_->fontMetrics();
    const int frame = 2 * view_->frameWidth() + 2 * static_cast<int>(view_->document()->documentMargin());
    const int bar = view_->verticalScrollBar()->sizeHint().width();
    QSize size(metrics.horizontalAdvance(QString::fromUtf16(kTypicalRecord)) + frame + bar + 8,
               metrics.lineSpacing() * kTypicalLines + frame +
                   menuBar()->sizeHint().height() + status_->sizeHint().height());
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) {
        resize(size);
        return;
    }
    // Never larger than the screen leaves room for, centred on it.
    const QRect screen = primary->availableGeometry();
    size = size.boundedTo(screen.size() * 9 / 10);
    setGeometry(screen.x() + (screen.width() - size.width()) / 2,
                screen.y() + (screen.height() - size.height()) / 2, size.width(), size.height());
}

MainWindow::~MainWindow() { Detach(); }

void MainWindow::BuildMenu() {
    menu_ = new QMenuBar(this);
    menu_->setObjectName(QStringLiteral("MAINMENU"));
    // The bar keeps the desktop's colours; only the window behind the view is black.
    // Setting the role explicitly stops the window's black from being inherited.
    QPalette desktop = QGuiApplication::palette();
    desktop.setBrush(QPalette::Window, desktop.window());
    menu_->setPalette(desktop);
    setMenuBar(menu_);
    new MenuMnemonics(*menu_);  // "サーバー(&S)" and "表示(&S)" share their letter

    auto item = [this](QMenu* menu, const QString& text, int id) {
        QAction* action = menu->addAction(text);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
        return action;
    };

    QMenu* serverMenu = menu_->addMenu(QStringLiteral(u"サーバー(&S)"));
    item(serverMenu, QStringLiteral(u"起動(&S)"), command::kStart);
    item(serverMenu, QStringLiteral(u"停止(&E)"), command::kStop);
    item(serverMenu, QStringLiteral(u"リセット(&R)"), command::kReset);
    serverMenu->addSeparator();
    item(serverMenu, QStringLiteral(u"終了(&X)"), command::kExit);

    QMenu* viewMenu = menu_->addMenu(QStringLiteral(u"表示(&S)"));
    item(viewMenu, QStringLiteral(u"参加者リスト(&L)"), command::kParticipants);
    item(viewMenu, QStringLiteral(u"画面クリア(&C)"), command::kClear);
    viewMenu->addSeparator();
    item(viewMenu, QStringLiteral(u"オプション(&O)..."), command::kOptions);

    QMenu* helpMenu = menu_->addMenu(QStringLiteral(u"ヘルプ(&H)"));
    item(helpMenu, QStringLiteral(u"バージョン情報(&A)..."), command::kAbout);
}

QAction* MainWindow::Command(int id) const {
    for (QAction* action : findChildren<QAction*>()) {
        if (action->data().isValid() && action->data().toInt() == id) return action;
    }
    return nullptr;
}

void MainWindow::SetMenuState(bool running) {
    if (!menu_) return;
    Command(command::kStart)->setEnabled(!running);
    Command(command::kReset)->setEnabled(running);
    Command(command::kStop)->setEnabled(running);
    // Two windows on one machine tell apart by the port they serve.
    QString title = QStringLiteral(u"Kestavorチャット");
    if (running) title += QStringLiteral(u" — :%1").arg(ServedPort(server_));
    setWindowTitle(title);
    status_->ShowRunning(running);
}

void MainWindow::RunCommand(int id) {
    switch (id) {
    case command::kStart:
        ShowStartResult(StartCommand(server_));
        break;
    case command::kStop:
        StopServer(server_);
        break;
    case command::kReset:
        ShowStartResult(ResetCommand(server_));
        break;
    case command::kExit:
        // A close request, handled once the menu has finished, as the close box does.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        break;
    case command::kClear:
        ClearLogView(log_);
        break;
    case command::kOptions:
        ShowOptionsDialog(this, settings_);
        break;
    case command::kParticipants:
        ShowParticipantsWindow(*this, *server_.room);
        break;
    case command::kAbout:
        ShowAbout(this);
        break;
    default:
        break;
    }
}

void MainWindow::ShowStartResult(const StartResult& result) {
    if (menu_ == nullptr) return;
    if (!result) status_->ShowStartFailure(StartErrorRecord(result));
    else if (result.kept) status_->ShowStartFailure(KeptRunRecord(result), true);
}

bool MainWindow::LeavingIsConfirmed() {
    if (ServedPort(server_) == 0) return true;
    const std::size_t seen = ListParticipants(*server_.room->participants).size();
    if (seen == 0) return true;
    QMessageBox ask(QMessageBox::Question, windowTitle(),
                    QStringLiteral(u"ルームに参加者がいます (参加者リストに %1 人)。"
                                   u"終了するとルームが閉じます。終了しますか?")
                        .arg(seen),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setObjectName(QStringLiteral("confirmExit"));
    ask.setDefaultButton(QMessageBox::No);
    ask.setEscapeButton(QMessageBox::No);
    return ask.exec() == QMessageBox::Yes;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (menu_ != nullptr && !LeavingIsConfirmed()) {
        event->ignore();
        return;
    }
    if (menu_ != nullptr) WindowPlaces().setValue(kGeometryKey, saveGeometry());
    Detach();
    event->accept();
}

void MainWindow::Detach() {
    if (viewRegistered_) {
        WithdrawLogView(log_);
        viewRegistered_ = false;
    }
    // The participant list goes with the window, or it alone would keep the program open.
    if (auto* participants = findChild<ParticipantsWindow*>()) participants->close();
    // The stop at program end must not reach a window that has gone.
    WithdrawRunningStateListener(server_, this);
    menu_ = nullptr;
}

void InstallMenuStateListener(Server& server, MainWindow& window) {
    SetRunningStateListener(server, OnRunningState, &window);
}
