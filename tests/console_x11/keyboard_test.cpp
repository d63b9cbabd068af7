// The main window and the options dialog under a real X server, keys typed and the mouse
// clicked as a person does: a private Xvfb per test program, the window on Qt's xcb
// platform and xdotool sending the input through the X server's test extension, so
// that Qt's own shortcut, focus and mouse handling runs exactly as on a desktop.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPoint>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "console/log_view_widget.h"
#include "console/main_window.h"
#include "console/menu_commands.h"
#include "console/options_dialog.h"
#include "console/participants_window.h"
#include "console_rig.h"
#include "dialog_controls.h"

extern char** environ;

namespace {

// Runs xdotool with `words` and waits (bounded) for it, the window loop running
// meanwhile so that the window takes the keys and clicks as they come. True when it
// succeeded (for a search: found a window).
bool Xdotool(std::vector<std::string> words) {
    words.insert(words.begin(), "xdotool");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // What a search prints (the windows found) is not wanted.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid, "xdotool", &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return false;
    int status = 0;
    bool ended = PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
    }
    // Let the X server's events reach the window before the caller looks.
    PumpUntil([] { return false; }, 150);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Presses `keys` as a person does, one after the other.
bool Type(std::vector<std::string> keys) {
    keys.insert(keys.begin(), {"key", "--delay", "60"});
    return Xdotool(keys);
}

// Clicks `button` (1 the left one, 4 and 5 the wheel) at `at` of `widget`.
bool Click(QWidget& widget, QPoint at, int button = 1, int times = 1) {
    const QPoint screen = widget.mapToGlobal(at);
    return Xdotool({"mousemove", std::to_string(screen.x()), std::to_string(screen.y()),
                    "click", "--repeat", std::to_string(times), "--delay", "30",
                    std::to_string(button)});
}

// Shows `window` and waits until it has the keyboard.
bool Activate(QWidget& window) {
    window.show();
    window.activateWindow();
    return PumpUntil([&] { return QApplication::activeWindow() == &window; });
}

QString Focused() {
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "none";
}

QMenu* MenuAt(MainWindow& window, int index) {
    return window.menuBar()->actions().value(index)->menu();
}

QWidget* OpenMenu() { return QApplication::activePopupWidget(); }

bool Running(MainWindow& window) { return window.Command(command::kStop)->isEnabled(); }


}  // namespace

TEST(MenuKeys, AltSOpensTheServerMenuEveryTimeAndSOnTheActiveBarMovesOn) {
    ConsoleRig rig;
    MainWindow& window = rig.OpenWindow();
    window.activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &window; }))
        << "the window never got the keyboard";
    QMenu* server = MenuAt(window, 0);
    QMenu* view = MenuAt(window, 1);

    // Qt alone would open the server menu, then the view menu, then the server menu.
    for (int press = 1; press <= 3; ++press) {
        SCOPED_TRACE(press);
        ASSERT_TRUE(Type({"alt+s"}));
        EXPECT_TRUE(PumpUntil([&] { return OpenMenu() != nullptr; }));
        EXPECT_EQ(OpenMenu(), server);
        ASSERT_TRUE(Type({"Escape", "Escape"}));  // the menu, then the bar
        EXPECT_TRUE(PumpUntil([&] { return OpenMenu() == nullptr; }));
    }

    // Escape leaves the bar active on "サーバー"; S moves on to "表示", then back.
    ASSERT_TRUE(Type({"alt+s", "Escape", "s"}));
    EXPECT_TRUE(PumpUntil([&] { return OpenMenu() == view; }));
    ASSERT_TRUE(Type({"Escape", "s"}));
    EXPECT_TRUE(PumpUntil([&] { return OpenMenu() == server; }));
    ASSERT_TRUE(Type({"Escape", "Escape"}));
    EXPECT_TRUE(PumpUntil([&] { return OpenMenu() == nullptr; }));

    // Alt+S, S starts the server; later Alt+S, E stops it.
    ASSERT_TRUE(Type({"alt+s", "s"}));
    EXPECT_TRUE(PumpUntil([&] { return Running(window); })) << "Alt+S, S did not start";
    ASSERT_TRUE(Type({"alt+s", "e"}));
    EXPECT_TRUE(PumpUntil([&] { return !Running(window); })) << "Alt+S, E did not stop";
    EXPECT_EQ(OpenMenu(), nullptr);
    QStringList lines = ShownLines(*window.View());
    EXPECT_TRUE(lines.contains(QStringLiteral(u"サーバー起動")));
    EXPECT_TRUE(lines.contains(QStringLiteral(u"サーバー停止")));
}

TEST(WindowUnderX, TheTitleNamesThePortWhileRunning) {
    ConsoleRig rig;
    MainWindow& window = rig.OpenWindow();
    ASSERT_TRUE(Activate(window));
    const std::string running = "^Kestavorチャット — :" + std::to_string(rig.port) + "$";
    EXPECT_FALSE(Xdotool({"search", "--name", running}));
    ASSERT_TRUE(Type({"alt+s", "s"}));
    ASSERT_TRUE(PumpUntil([&] { return Running(window); }));
    // As the X server holds it, where a task bar or a window switcher reads it.
    EXPECT_TRUE(Xdotool({"search", "--name", running}));
    ASSERT_TRUE(Type({"alt+s", "e"}));
    ASSERT_TRUE(PumpUntil([&] { return !Running(window); }));
    EXPECT_FALSE(Xdotool({"search", "--name", running}));
    EXPECT_TRUE(Xdotool({"search", "--name", "^Kestavorチャット$"}));
}

TEST(WindowUnderX, TheViewKeepsItsPlaceWhenScrolledUpAndFollowsAtTheEnd) {
    ConsoleRig rig;
    MainWindow& window = rig.OpenWindow();
    ASSERT_TRUE(Activate(window));
    LogViewWidget& view = *window.View();
    QScrollBar* down = view.verticalScrollBar();
    auto log = [&rig](int from, int to) {
        for (int i = from; i < to; ++i) LogEvent(rig.core->log, LogKind::Talk, "line %d", {i});
        DeliverQueued();
    };
    auto topLine = [&view] { return view.cursorForPosition(QPoint(4, 4)).block().text(); };
    log(0, 200);
    ASSERT_EQ(down->value(), down->maximum());

    // The wheel turned up over the view, then lines arrive: what is on screen stays.
    const QPoint middle = view.viewport()->rect().center();
    ASSERT_TRUE(Click(*view.viewport(), middle, 4, 5));
    ASSERT_TRUE(PumpUntil([&] { return down->value() < down->maximum(); }));
    const int held = down->value();
    const QString shown = topLine();
    log(200, 260);
    EXPECT_EQ(down->value(), held);
    EXPECT_EQ(topLine(), shown);

    // Turned back down to the end, the view follows the next lines.
    ASSERT_TRUE(Click(*view.viewport(), middle, 5, 40));
    ASSERT_TRUE(PumpUntil([&] { return down->value() == down->maximum(); }));
    log(260, 300);
    EXPECT_EQ(down->value(), down->maximum());
    EXPECT_EQ(ShownLines(view).last(), "line 299");
    EXPECT_EQ(topLine(), view.document()->findBlockByNumber(down->value()).text());
}

TEST(DialogUnderX, TabReachesEveryControlInOrderAndReturnPressesTheFocusedOk) {
    ConsoleRig rig;
    OptionsDialog dialog(rig.core->settings);
    ASSERT_TRUE(Activate(dialog));
    dialog.Control(control::kSystemScreen)->setFocus();
    QStringList walked = {Focused()};
    for (int step = 0; step < 11; ++step) {
        ASSERT_TRUE(Type({"Tab"}));
        walked << Focused();
    }
    EXPECT_EQ(walked, (QStringList{"control104", "control105", "control106", "control110",
                                   "control112", "control107", "control108", "control109",
                                   "control111", "control1", "control2", "control104"}));
    ASSERT_TRUE(Type({"shift+Tab", "shift+Tab"}));
    ASSERT_EQ(Focused(), "control1");
    Box(dialog, control::kTalkFile)->setChecked(true);  // something for OK to save
    ASSERT_TRUE(Type({"Return"}));
    EXPECT_TRUE(PumpUntil([&] { return !dialog.isVisible(); })) << "Return did not press OK";
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(rig.core->settings.fileFlags[2].load(), 1);
}

TEST(DialogUnderX, ALabelClickTogglesItsBoxAndTheLineBoxRefusesLetters) {
    ConsoleRig rig("[Option]\r\nLineLimit=0\r\n");
    OptionsDialog dialog(rig.core->settings);
    ASSERT_TRUE(Activate(dialog));

    // A click on the middle of each box's text.
    for (int id : {control::kSystemScreen, control::kAutoClear, control::kTalkFile}) {
        SCOPED_TRACE(id);
        QCheckBox* box = Box(dialog, id);
        const bool was = box->isChecked();
        const QPoint text(24 + box->fontMetrics().horizontalAdvance(box->text()) / 2,
                          box->height() / 2);
        ASSERT_TRUE(Click(*box, text));
        EXPECT_TRUE(PumpUntil([&] { return box->isChecked() != was; }));
    }

    // Alt+L moves into the line box; letters typed there show nothing but a tooltip.
    ASSERT_TRUE(Type({"alt+l"}));
    ASSERT_EQ(Focused(), "control112");
    ASSERT_TRUE(Type({"ctrl+a", "BackSpace", "a", "minus", "1", "b", "2", "minus", "5"}));
    EXPECT_EQ(Edit(dialog, control::kLineLimit)->text(), "-125");
    EXPECT_TRUE(PumpUntil([] { return QToolTip::isVisible(); }));

    // Return in an edit box presses nothing; Escape cancels, saving nothing.
    ASSERT_TRUE(Type({"Return"}));
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_TRUE(Type({"Escape"}));
    if (dialog.isVisible()) {  // the first may have closed the tooltip only
        ASSERT_TRUE(Type({"Escape"}));
    }
    EXPECT_TRUE(PumpUntil([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(rig.core->settings.lineLimit.load(), 0);
}

// Starts a private Xvfb (it picks a free display itself) for the tests and points Qt at
// it; listing the tests needs no display.
int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing |= std::strcmp(argv[i], "--gtest_list_tests") == 0;
    ::testing::InitGoogleTest(&argc, argv);
    if (listing) return RUN_ALL_TESTS();

    int ready[2];
    if (pipe(ready) != 0) return 1;
    std::string fd = std::to_string(ready[1]);
    std::vector<std::string> words = {"Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp"};
    std::vector<char*> xargv;
    for (std::string& word : words) xargv.push_back(word.data());
    xargv.push_back(nullptr);
    pid_t xvfb = 0;
    if (posix_spawnp(&xvfb, "Xvfb", nullptr, nullptr, xargv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start Xvfb (scripts/setup test installs it)\n");
        return 1;
    }
    close(ready[1]);
    // Xvfb writes its display number once it accepts clients; the read ends if it dies.
    std::string display;
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n') display += c;
    close(ready[0]);
    if (display.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", (":" + display).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int result = RUN_ALL_TESTS();
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return result;
}

TEST(ParticipantsUnderX, TheViewMenuOpensItAndKeysRemoveALineAndCloseIt) {
    ConsoleRig rig;
    MainWindow& window = rig.OpenWindow();
    for (const char* msg : {"one", "two"}) {
        const std::string html = std::string("taro &gt ") + msg;
        PushRingLine(rig.core->ring, html.c_str(),
                     RingLineFacts{RingLineKind::Talk, "taro", "192.0.2.5", 1700000000, msg});
    }
    ASSERT_TRUE(Activate(window));
    ASSERT_TRUE(Type({"alt+s", "Escape", "s", "l"}));  // 表示 > 参加者リスト(&L)
    ParticipantsWindow* list = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        list = window.findChild<ParticipantsWindow*>();
        return list != nullptr && QApplication::activeWindow() == list;
    })) << "the list did not open with the keyboard";

    // Alt+M into the lines lands on the newest, which Delete removes at once.
    ASSERT_TRUE(Type({"alt+m"}));
    ASSERT_EQ(Focused(), "lines");
    ASSERT_TRUE(Type({"Delete"}));
    EXPECT_TRUE(PumpUntil([&] { return RingLines(rig.core->ring).size() == 1; }));
    EXPECT_EQ(RingLines(rig.core->ring), std::vector<std::string>{"taro &gt one"});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    ASSERT_TRUE(Type({"Escape"}));
    EXPECT_TRUE(PumpUntil([&] { return !list->isVisible(); })) << "Escape did not close it";
}
