// The main window's menu keys under a real X server, typed as a person types them: a
// private Xvfb per test program, the window on Qt's xcb platform and xdotool sending
// the keys through the X server's test extension, so that Qt's own shortcut handling
// runs exactly as on a desktop.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <csignal>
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
#include "console_rig.h"

extern char** environ;

namespace {

// Runs `xdotool key` with `keys` and waits (bounded) for it, the window loop running
// meanwhile so that the window takes the keys as they come.
bool Type(std::vector<std::string> keys) {
    std::vector<std::string> words = {"xdotool", "key", "--delay", "60"};
    words.insert(words.end(), keys.begin(), keys.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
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
