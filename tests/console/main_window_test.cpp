// The main window over a real server on loopback: its first display, the menu that
// drives the server, Clear, closing, and the version box.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "console/about_box.h"
#include "console/log_view_widget.h"
#include "console/main_window.h"
#include "console/menu_commands.h"
#include "console/options_dialog.h"
#include "console/room_status_bar.h"
#include "console_rig.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/socket_library.h"
#include "program/program_lifecycle.h"
#include "support/held_lookup.h"
#include "support/record_texts.h"
#include "support/server_rig.h"

namespace {

// The process's locale set as a desktop's toolkit sets it, until the end of the scope.
struct InLocale {
    // The old name is copied into a string because a later setlocale may overwrite the text it
    // points to. `before` must stay declared ahead of `set`, or the new locale would be saved
    // instead of the old one. When the locale is not installed, `set` is false and nothing has
    // changed.
    explicit InLocale(const char* name)
        : before(std::setlocale(LC_ALL, nullptr)), set(std::setlocale(LC_ALL, name) != nullptr) {}
    ~InLocale() { std::setlocale(LC_ALL, before.c_str()); }
    std::string before;
    bool set;
};

struct MenuState {
    bool start, stop, reset;
};

// A snapshot of the moment of the call; tests ask again after a command instead of reusing an old
// result.
MenuState ServerMenu(MainWindow& window) {
    return {window.Command(command::kStart)->isEnabled(),
            window.Command(command::kStop)->isEnabled(),
            window.Command(command::kReset)->isEnabled()};
}

}  // namespace

TEST(MainWindow, FirstDisplayIsStoppedWithTheSocketLibraryLine) {
    // A first run: no size or place kept from a window closed before.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "kestavor", "kestavor").clear();
    ConsoleRig rig;
    MainWindow& window = rig.OpenWindow();

    EXPECT_EQ(window.objectName(), "Kestavor_MainWindow");
    EXPECT_EQ(window.windowTitle(), QStringLiteral(u"Kestavorチャット"));
    // Centred, and large enough for a long record: an entry with a desktop browser's
    // agent, or a refusal's record, after LogTimeStamp's time.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(window.geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(window.geometry().center().y() - screen.center().y()), 1);
    const QFontMetrics metrics = window.View()->fontMetrics();
    for (const QString& record :
         {QStringLiteral(u"2027-01-03 21:07:09 [入室] 花子 (198.51.100.23) by Mozilla/5.0 (X11; "
                         u"Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0"),
          QStringLiteral(u"2027-01-03 21:07:09 [拒否] 203.0.113.5 の発言を断りました (規則 "
                         u"203.0.113.0/24、1 分に 1 件まで記録)")}) {
        EXPECT_GE(window.View()->viewport()->width(), metrics.horizontalAdvance(record))
            << record.toStdString() << " on a screen of " << screen.width();
    }
    EXPECT_GE(window.View()->viewport()->height(), metrics.lineSpacing() * 15);
    EXPECT_EQ(window.Status()->StateText(), QStringLiteral(u"停止中"));
    Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(Qt::black));

    MenuState menu = ServerMenu(window);
    EXPECT_TRUE(menu.start);
    EXPECT_FALSE(menu.stop);
    EXPECT_FALSE(menu.reset);
    EXPECT_TRUE(window.Command(command::kParticipants)->isEnabled());

    LogViewWidget& view = *window.View();
    EXPECT_TRUE(view.isReadOnly());
    EXPECT_EQ(view.lineWrapMode(), QPlainTextEdit::NoWrap);
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(heard, nullptr);
    EXPECT_EQ(heard->text(QAccessible::Name), QStringLiteral(u"イベントログ"));
    QString library = QStringLiteral(u"通信ライブラリ: ") +
                      QString::fromUtf8(SocketLibraryDescription());
    EXPECT_EQ(ShownLines(view), QStringList{library});
    EXPECT_EQ(LineColour(view, 0), kSystemColour);

    // Grayed items do nothing when chosen.
    for (int id : {command::kStop, command::kReset}) rig.Choose(id);
    DeliverQueued();
    EXPECT_EQ(ShownLines(view).size(), 1);
}

// Two of the four templates can be read (Log and Entrance share a file), Root does not exist and
// Talk is a directory. With the library line first, that makes three lines.
TEST(MainWindow, EachTemplateThatCannotBeReadAtStartIsNamedOnce) {
    ConsoleRig rig;
    WriteFile(rig.dir.File("Log.html"), "log");
    std::filesystem::create_directory(rig.dir.File("Folder.html"));
    // The rig has already loaded its settings by now, so the added section counts only through the
    // LoadProgram call below.
    WriteFile(rig.iniPath, ReadFile(rig.iniPath) + "[Template]\r\nLog=" + rig.dir.File("Log.html") +
                               "\r\nRoot=" + rig.dir.File("Root.html") + "\r\nTalk=" +
                               rig.dir.File("Folder.html") + "\r\nEntrance=" +
                               rig.dir.File("Log.html") + "\r\n");
    // Has to run before OpenWindow, which passes `templateLoads` on to StartConsole; set later,
    // the failures would not be logged.
    rig.templateLoads = LoadProgram(rig.core->settings, rig.core->templates);
    MainWindow& window = rig.OpenWindow();

    const QStringList shown = ShownLines(*window.View());
    const QString unread = QStringLiteral(u"テンプレートを読み込めません: ");
    ASSERT_EQ(shown.size(), 3) << shown.join('|').toStdString();
    EXPECT_EQ(shown[1], unread + QString::fromStdString(rig.dir.File("Root.html")) + ": " +
                            QStringLiteral("No such file or directory"));
    EXPECT_EQ(shown[2], unread + QString::fromStdString(rig.dir.File("Folder.html")) + ": " +
                            QStringLiteral("Is a directory"));
    EXPECT_EQ(LineColour(*window.View(), 2), kSystemColour);
}

TEST(MainWindow, MenuHoldsTheItemsWithTheirIdsInOrder) {
    ConsoleRig rig;
    MainWindow& window = rig.OpenWindow();
    QMenuBar* bar = window.menuBar();
    EXPECT_EQ(bar->objectName(), "MAINMENU");

    struct Item {
        QString text;  // empty for a separator
        int id;
    };
    struct Menu {
        QString title;
        std::vector<Item> items;
    };
    const std::vector<Menu> expected = {
        {QStringLiteral(u"サーバー(&S)"),
         {{QStringLiteral(u"起動(&S)"), 100},
          {QStringLiteral(u"停止(&E)"), 102},
          {QStringLiteral(u"リセット(&R)"), 101},
          {{}, 0},
          {QStringLiteral(u"終了(&X)"), 103}}},
        {QStringLiteral(u"表示(&S)"),
         {{QStringLiteral(u"参加者リスト(&L)"), 104},
          {QStringLiteral(u"画面クリア(&C)"), 105},
          {{}, 0},
          {QStringLiteral(u"オプション(&O)..."), 106}}},
        {QStringLiteral(u"ヘルプ(&H)"), {{QStringLiteral(u"バージョン情報(&A)..."), 107}}},
    };
    QList<QAction*> menus = bar->actions();
    // Asserted, not just expected, because the loop below indexes the menus by the expected count.
    ASSERT_EQ(menus.size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t m = 0; m < expected.size(); ++m) {
        EXPECT_EQ(menus[m]->text(), expected[m].title);
        QList<QAction*> items = menus[m]->menu()->actions();
        ASSERT_EQ(items.size(), static_cast<qsizetype>(expected[m].items.size()))
            << expected[m].title.toStdString();
        for (qsizetype i = 0; i < items.size(); ++i) {
            const Item& want = expected[m].items[static_cast<std::size_t>(i)];
            SCOPED_TRACE(want.text.toStdString());
            EXPECT_EQ(items[i]->isSeparator(), want.text.isEmpty());
            // A separator has neither text nor id to compare.
            if (want.text.isEmpty()) continue;
            EXPECT_EQ(items[i]->text(), want.text);
            EXPECT_EQ(items[i]->data().toInt(), want.id);
            // The lookup by id must give the very action in the menu, since Choose triggers what
            // Command returns.
            EXPECT_EQ(window.Command(want.id), items[i]);
        }
    }
}

TEST(MainWindow, JapaneseTextHasAFontThatShowsIt) {
    if (QFontDatabase::families(QFontDatabase::Japanese).isEmpty())
        GTEST_SKIP() << "no Japanese font installed";
    ConsoleRig rig;
    MainWindow& window = rig.OpenWindow();
    for (QWidget* widget : {static_cast<QWidget*>(window.menuBar()),
                            static_cast<QWidget*>(window.View())}) {
        // The menu bar and the log view may carry different fonts, so both are asked. The two
        // characters come from the words for "start" and "server" that they display.
        QFontMetrics metrics(widget->font());
        EXPECT_TRUE(metrics.inFontUcs4(U'起'));
        EXPECT_TRUE(metrics.inFontUcs4(U'ー'));
    }
}

TEST(MainWindow, IconComesInEverySizeThePackageInstallsDrawnPixelForPixel) {
    ConsoleRig rig;
    MainWindow& window = rig.OpenWindow();
    const QIcon icon = window.windowIcon();
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
        // The small drawing up to 24, the large one from 32; each drawn pixel a square.
        const QImage drawing(size < 32 ? ":/MAINICON" : ":/APPICON");
        // A device pixel ratio of 1.0 keeps the pixmap at exactly `size` pixels, even on a scaled
        // screen.
        const QImage shown = icon.pixmap(QSize(size, size), 1.0).toImage();
        // The loops read pixels up to `size`, so a smaller image must end the test here.
        ASSERT_EQ(shown.size(), QSize(size, size));
        // Used in the failure message alone; the comparison scales the coordinates itself. With a
        // drawing 32 wide shown at 64, columns 0 and 1 map to 0, and 2 and 3 to 1.
        const int scale = size / drawing.width();
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (shown.pixel(x, y) != drawing.pixel(x * drawing.width() / size,
                                                       y * drawing.height() / size)) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " at scale " << scale;
                    // Leaves at the first wrong pixel, or one bad size could report thousands of
                    // failures.
                    return;
                }
    }
}

TEST(MainWindow, NamesItsDesktopEntryAndSpeaksJapaneseInQtsOwnTexts) {
    const QString entry = QGuiApplication::desktopFileName();
    EXPECT_EQ(entry, "org.kestavor.Kestavor");
    // Ties the name the program announces to a desktop entry in the source tree; renaming one
    // without the other fails here.
    EXPECT_TRUE(QFile::exists(QStringLiteral(KESTAVOR_SOURCE_DIR "/packaging/desktop/") + entry +
                              ".desktop"));

    // The log view's context menu, from Qt's translations.
    ConsoleRig rig;
    MainWindow& window = rig.OpenWindow();
    // The caller owns the menu that Qt creates here, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(window.View()->createStandardContextMenu());
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text().section(u'\t', 0, 0);
    EXPECT_TRUE(texts.contains(QStringLiteral(u"コピー(&C)"))) << texts.join(", ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral(u"すべてを選択"))) << texts.join(", ").toStdString();
}

// A room bound to one address: its address line is logged with the start, so the lines
// come in an order that no host-name lookup can change (the lookup thread's own test
// holds it).
constexpr std::string_view kBoundToLoopback = "BindAddress=127.0.0.1\r\n";

TEST(MainWindow, StartStopAndResetDriveTheServerAndTheMenu) {
    ConsoleRig rig(kBoundToLoopback);
    MainWindow& window = rig.OpenWindow();
    LogViewWidget& view = *window.View();
    const QString started = QStringLiteral(u"サーバー起動");
    const QString stopped = QStringLiteral(u"サーバー停止");

    const QString title = QStringLiteral(u"Kestavorチャット");
    const QString running = title + QStringLiteral(u" — :%1").arg(rig.port);
    rig.Choose(command::kStart);
    // Checked before anything is delivered: the title changes within the command itself, while the
    // log lines wait in the queue.
    EXPECT_EQ(window.windowTitle(), running);
    DeliverQueued();
    QStringList lines = ShownLines(view);
    // The library line from the window's opening, the start, and the address.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], started);
    EXPECT_EQ(lines[2], QStringLiteral("http://127.0.0.1:%1/").arg(rig.port));
    MenuState menu = ServerMenu(window);
    EXPECT_FALSE(menu.start);
    EXPECT_TRUE(menu.stop);
    EXPECT_TRUE(menu.reset);
    // rfind with position 0 tests for a prefix. A real request shows that the server answers,
    // which the menu state alone would not.
    EXPECT_EQ(Exchange(rig.port, "GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200", 0), 0u);

    rig.Choose(command::kReset);
    DeliverQueued();
    lines = ShownLines(view);
    // The three earlier lines plus stop, start and address from the reset.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[3], stopped);  // one stop only, though a reset stops twice
    EXPECT_EQ(lines[4], started);
    // The reset comes back on the same address and port as the first start.
    EXPECT_EQ(lines[5], lines[2]);
    EXPECT_TRUE(ServerMenu(window).stop);
    EXPECT_EQ(window.windowTitle(), running);
    EXPECT_EQ(Exchange(rig.port, "GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200", 0), 0u);

    rig.Choose(command::kStop);
    DeliverQueued();
    lines = ShownLines(view);
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[6], stopped);
    menu = ServerMenu(window);
    EXPECT_TRUE(menu.start);
    EXPECT_FALSE(menu.stop);
    EXPECT_FALSE(menu.reset);
    EXPECT_EQ(window.windowTitle(), title);
    // ConnectLoopback gives -1 when it gets no connection, so the port is really closed and not
    // just shown as stopped.
    EXPECT_EQ(ConnectLoopback(rig.port), -1);

    for (int i = 0; i < lines.size(); ++i) EXPECT_EQ(LineColour(view, i), kSystemColour) << i;
}

// On a Japanese desktop the toolkit has set the desktop's locale, whose strerror speaks
// Japanese in UTF-8: the reason must still reach the view and every record of the log
// file as code page 932, in the C locale's words.
TEST(MainWindow, StartOnABusyPortLogsTheErrorAndStaysStopped) {
    for (const char* locale : {"C", "ja_JP.UTF-8"}) {
        SCOPED_TRACE(locale);
        // Declared ahead of the rig, so it is destroyed after it: the whole life of the window and
        // server falls within this locale.
        const InLocale desktop(locale);
        ASSERT_TRUE(desktop.set) << "no " << locale << " locale (scripts/setup test makes it)";
        TempDir logDir;
        const std::string logFile = logDir.File("kestavor.log");
        // Has system messages written to a file too, so the bytes on disk can be compared with the
        // lines in the view.
        ConsoleRig rig("[Option]\r\nSystemLogF=1\r\nLogPath=" + logFile + "\r\n");
        MainWindow& window = rig.OpenWindow();
        // Takes the port after the rig has chosen it and before the start, so that binding fails
        // with "address in use".
        PortBlocker blocker(rig.port);
        ASSERT_TRUE(blocker.listening);

        rig.Choose(command::kStart);
        DeliverQueued();
        QStringList lines = ShownLines(*window.View());
        ASSERT_EQ(lines.size(), 3);
        const QString failed = QStringLiteral(u"サーバー起動エラー!!");
        const QString reason = QStringLiteral(u"ポート %1 で起動できません: bind: Address already in use")
                                   .arg(rig.port);
        EXPECT_EQ(lines[1], failed);
        // The words after "bind:" are English under both locales, which is the point of running
        // the test twice.
        EXPECT_EQ(lines[2], reason);
        EXPECT_EQ(LineColour(*window.View(), 1), kSystemColour);
        EXPECT_EQ(window.windowTitle(), QStringLiteral(u"Kestavorチャット"));
        EXPECT_EQ(LineColour(*window.View(), 2), kSystemColour);
        MenuState menu = ServerMenu(window);
        EXPECT_TRUE(menu.start);
        EXPECT_FALSE(menu.stop);
        EXPECT_FALSE(menu.reset);

        const std::string file = ReadFile(logFile);
        // Checked apart from the contents, so a failure tells a wrong encoding from a wrong text.
        EXPECT_TRUE(DecodesAsCp932(file));
        const QString records = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        // The file holds the same three lines as the view, with CR LF after each one, the last
        // included.
        EXPECT_EQ(file, Utf8ToCp932(records.toStdString()));
    }
}

// A reset that cannot start its new run leaves the room running as it was, says why in
// one line, and the operator's next reset takes the mended file.
TEST(MainWindow, AFailedResetKeepsTheRoomRunningAndTheMendedFileIsTakenNextTime) {
    ConsoleRig rig(kBoundToLoopback);
    MainWindow& window = rig.OpenWindow();
    LogViewWidget& view = *window.View();
    rig.Choose(command::kStart);
    DeliverQueued();
    ASSERT_EQ(ShownLines(view).size(), 3);  // with the address

    ASSERT_TRUE(ProfileWriteText(rig.iniPath, "Server", {{"Session", "0"}}));
    rig.Choose(command::kReset);
    DeliverQueued();
    QStringList lines = ShownLines(view);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[3], QStringLiteral(u"ポート %1 で起動できません: Session が 1 未満です (0) (今の設定のままです)")
                            .arg(rig.port));
    MenuState menu = ServerMenu(window);
    EXPECT_FALSE(menu.start);
    EXPECT_TRUE(menu.stop);
    EXPECT_TRUE(menu.reset);
    EXPECT_EQ(Exchange(rig.port, "GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200", 0), 0u);
    // The status bar says it apart, the room still served; the view's lines keep the
    // System colour.
    EXPECT_TRUE(window.Status()->ShowsStartFailure());
    EXPECT_EQ(window.Status()->StateText(), QStringLiteral(u"起動エラー: ") + lines[3]);
    EXPECT_NE(window.Status()->AddressText(), "");
    EXPECT_EQ(LineColour(view, 3), kSystemColour);

    ASSERT_TRUE(ProfileWriteText(rig.iniPath, "Server", {{"Session", "2"}}));
    rig.Choose(command::kReset);
    DeliverQueued();
    lines = ShownLines(view);
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[4], QStringLiteral(u"サーバー停止"));
    EXPECT_EQ(lines[5], QStringLiteral(u"サーバー起動"));
    EXPECT_TRUE(ServerMenu(window).stop);
    EXPECT_EQ(Exchange(rig.port, "GET / HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 200", 0), 0u);
    EXPECT_FALSE(window.Status()->ShowsStartFailure());
    EXPECT_EQ(window.Status()->StateText(), QStringLiteral(u"起動中"));
}

TEST(MainWindow, TheStatusBarFollowsTheRoom) {
    ConsoleRig rig(kBoundToLoopback);
    MainWindow& window = rig.OpenWindow();
    RoomStatusBar& status = *window.Status();
    EXPECT_EQ(status.ParticipantsText(), QStringLiteral(u"参加者 0"));
    EXPECT_EQ(status.LinesText(), QStringLiteral(u"行 0"));
    rig.Choose(command::kStart);
    EXPECT_EQ(status.StateText(), QStringLiteral(u"起動中"));
    // The address line's, once it is logged; until then the port.
    const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(rig.port);
    EXPECT_TRUE(PumpUntil([&] { return status.AddressText() == address; }))
        << status.AddressText().toStdString();

    ASSERT_EQ(Exchange(rig.port, "GET /top?Name=taro HTTP/1.0\r\n\r\n").substr(0, 12), "HTTP/1.0 200");
    ASSERT_EQ(Exchange(rig.port, "GET /log?Name=taro&Msg=hi HTTP/1.0\r\n\r\n").substr(0, 12),
              "HTTP/1.0 200");
    ASSERT_EQ(Exchange(rig.port, "GET /log?Name=hanako&Msg=yo HTTP/1.0\r\n\r\n").substr(0, 12),
              "HTTP/1.0 200");
    // By its own timer, as the room changes.
    EXPECT_TRUE(PumpUntil([&] { return status.LinesText() == QStringLiteral(u"行 3"); }))
        << status.LinesText().toStdString();
    EXPECT_EQ(status.ParticipantsText(), QStringLiteral(u"参加者 2"));

    rig.Choose(command::kStop);
    EXPECT_EQ(status.StateText(), QStringLiteral(u"停止中"));
    EXPECT_EQ(status.AddressText(), "");
    EXPECT_EQ(status.LinesText(), QStringLiteral(u"行 3"));  // the room keeps its lines
}

TEST(MainWindow, LeavingARoomWithParticipantsAsksFirst) {
    enum class Answer { No, Escape, Yes };
    for (Answer answer : {Answer::No, Answer::Escape, Answer::Yes}) {
        SCOPED_TRACE(static_cast<int>(answer));
        ConsoleRig rig(kBoundToLoopback);
        MainWindow& window = rig.OpenWindow();
        rig.Choose(command::kStart);
        ASSERT_EQ(Exchange(rig.port, "GET /top?Name=taro HTTP/1.0\r\n\r\n").substr(0, 12),
                  "HTTP/1.0 200");
        QString asked;
        bool noIsDefault = false;
        WhenModalAppears([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr) {
                modal->close();
                return;
            }
            asked = box->text();
            noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
            if (answer == Answer::Escape) QTest::keyClick(box, Qt::Key_Escape);
            else box->button(answer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        rig.Choose(command::kExit);
        DeliverQueued();
        EXPECT_EQ(asked, QStringLiteral(u"ルームに参加者がいます (参加者リストに 1 人)。"
                                        u"終了するとルームが閉じます。終了しますか?"));
        EXPECT_TRUE(noIsDefault);
        EXPECT_EQ(window.isVisible(), answer != Answer::Yes);
        EXPECT_EQ(HasLogView(rig.core->log), answer != Answer::Yes);
        if (answer != Answer::Yes) {
            EXPECT_EQ(Exchange(rig.port, "GET / HTTP/1.0\r\n\r\n").substr(0, 12), "HTTP/1.0 200");
        }
    }
}

TEST(MainWindow, OpensWhereAndAsLargeAsItWasLeft) {
    QRect left;
    {
        ConsoleRig rig;
        MainWindow& window = rig.OpenWindow();
        window.setGeometry(60, 50, 640, 420);
        left = window.geometry();
        window.close();  // stopped: nothing is asked
        DeliverQueued();
        ASSERT_FALSE(window.isVisible());
    }
    ConsoleRig again;
    again.OpenWindow();
    EXPECT_EQ(again.window->geometry(), left);
}

TEST(MainWindow, ClearLandsBehindQueuedMessagesAndRestartsTheCount) {
    ConsoleRig rig("[Option]\r\nLineLimit=3\r\n");
    MainWindow& window = rig.OpenWindow();
    LogViewWidget& view = *window.View();
    EventLog& log = rig.core->log;

    // Still queued when Clear is chosen: the clear must come after it, not before.
    LogEvent(log, LogKind::System, "before");
    // Nothing has been delivered since "before" was logged, so the message and the clear are both
    // waiting here.
    rig.Choose(command::kClear);
    LogEvent(log, LogKind::System, "after");
    DeliverQueued();
    // A clear that acted at once would empty the view too early, and "before" would then turn up
    // above "after".
    EXPECT_EQ(ShownLines(view), QStringList{"after"});

    // Counting restarted at the clear: two more fit under the limit of three...
    LogEvent(log, LogKind::System, "two");
    LogEvent(log, LogKind::System, "three");
    DeliverQueued();
    EXPECT_EQ(ShownLines(view), (QStringList{"after", "two", "three"}));
    // ...and the fourth empties the view first.
    LogEvent(log, LogKind::System, "four");
    DeliverQueued();
    EXPECT_EQ(ShownLines(view), QStringList{"four"});
    // Both count the empty line after the last break, so each stands at 2 here: "four" and the
    // line below it. Were they to drift apart, the automatic clear would come at the wrong moment.
    EXPECT_EQ(LoggedViewLines(log), ViewLineCount(view));
}

TEST(MainWindow, ClosingWithdrawsTheViewAndTheStopReachesOnlyTheFile) {
    // Exit posts a close; the close box and the system menu close directly.
    for (bool byExit : {true, false}) {
        SCOPED_TRACE(byExit ? "Exit" : "close box");
        TempDir logDir;
        std::string logFile = logDir.File("kestavor.log");
        ConsoleRig rig(std::string(kBoundToLoopback) + "[Option]\r\nSystemLogF=1\r\nLogPath=" +
                       logFile + "\r\n");
        MainWindow& window = rig.OpenWindow();
        rig.Choose(command::kStart);
        DeliverQueued();
        ASSERT_EQ(ShownLines(*window.View()).size(), 3);  // with the address line
        ASSERT_TRUE(ServerMenu(window).stop);
        long shown = ShownLines(*window.View()).size();

        if (byExit) rig.Choose(command::kExit);
        else window.close();
        DeliverQueued();
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(HasLogView(rig.core->log));
        EXPECT_FALSE(HasRunningStateListener(rig.core->server));

        // What the main routine does after its loop.
        StopServer(rig.core->server);
        DeliverQueued();
        EXPECT_EQ(ShownLines(*window.View()).size(), shown);
        std::string file = ReadFile(logFile);
        const std::string stopLine = kServerStopped + "\r\n";
        ASSERT_GE(file.size(), stopLine.size());
        EXPECT_EQ(file.substr(file.size() - stopLine.size()), stopLine);
    }
}

TEST(MainWindow, VersionBoxHasOnlyOkAndTheVersionText) {
    ConsoleRig rig;
    MainWindow& window = rig.OpenWindow();
    auto box = MakeAboutBox(&window);
    EXPECT_EQ(box->windowTitle(), QStringLiteral(u"バージョン情報"));
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    QString text = box->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral(u"Kestavorチャット Version 0.8c\n\n\t")));
    EXPECT_EQ(text.count('\n'), 2);  // the notice is one line
    // Longer than the fixed beginning, so a notice really follows the tab.
    EXPECT_GT(text.size(), QStringLiteral(u"Kestavorチャット Version 0.8c\n\n\t").size());

    // Chosen from the menu it is modal over the window and OK ends it.
    bool seen = false;
    // Set up before the command is chosen: Choose does not return while the box is open, so the
    // click has to come from inside the box's own loop.
    WhenModalAppears([&seen](QWidget* modal) {
        auto* shown = qobject_cast<QMessageBox*>(modal);
        seen = shown && shown->windowTitle() == QStringLiteral(u"バージョン情報");
        if (shown) shown->button(QMessageBox::Ok)->click();
        else modal->close();
    });
    rig.Choose(command::kAbout);
    // Stays false if no modal came up or if it was the wrong one.
    EXPECT_TRUE(seen);
}

TEST(MainWindow, OptionsCommandOpensTheModalDialogBesideTheWindow) {
    // Talk display starts switched on, so that clearing the box below is a real change.
    ConsoleRig rig("[Option]\r\nTalkLogD=1\r\n");
    MainWindow& window = rig.OpenWindow();
    QPoint offset;
    QString name;
    // Capturing the locals by reference works because the dialog runs inside Choose, while this
    // function is still on the stack.
    WhenModalAppears([&](QWidget* dialog) {
        name = dialog->objectName();
        // Measured from the corner of the window's inner area, so the result does not depend on
        // where the window stands on the screen.
        offset = dialog->pos() - window.mapToGlobal(QPoint(0, 0));
        QWidget* talk = dialog->findChild<QWidget*>("control106");
        auto* ok = qobject_cast<QPushButton*>(dialog->findChild<QWidget*>("control1"));
        // Set as a property by name, which spares a cast to the check box's class.
        if (talk) talk->setProperty("checked", false);
        if (ok) ok->click();
        else dialog->close();
    });
    rig.Choose(command::kOptions);
    EXPECT_EQ(name, "OPTION_DIALOG");
    EXPECT_EQ(offset, QPoint(252, 128));
    // OK has to reach both places: the flag in memory, which the running log uses, and below it
    // the ini file.
    EXPECT_EQ(rig.core->settings.screenFlags[2].load(), 0);
    // The default of 7 tells a missing key from a stored 0.
    EXPECT_EQ(ProfileReadInt(rig.iniPath, "Option", "TalkLogD", 7), 0);
}

TEST(MainWindow, OnlyTheWindowIsBlackNotTheCornerBetweenTheViewsScrollBars) {
    ConsoleRig rig;
    MainWindow& window = rig.OpenWindow();
    LogViewWidget& view = *window.View();
    // Sixty lines of 120 characters overflow a 400 by 300 window both ways, so both scroll bars
    // appear and leave a corner between them.
    for (int i = 0; i < 60; ++i)
        LogEvent(rig.core->log, LogKind::System, "%s", {std::string(120, 'x').c_str()});
    DeliverQueued();
    ASSERT_TRUE(view.verticalScrollBar()->isVisible());
    ASSERT_TRUE(view.horizontalScrollBar()->isVisible());

    const QImage shot = window.grab().toImage();
    // The square right of the sideways bar and below the upright one.
    const QPoint corner(view.verticalScrollBar()->mapTo(&window, QPoint(0, 0)).x() + 2,
                        view.horizontalScrollBar()->mapTo(&window, QPoint(0, 0)).y() + 2);
    ASSERT_TRUE(shot.rect().contains(corner));
    // Compared with the application's palette, because the window's own is set to black and would
    // pass for the very mistake this looks for.
    EXPECT_EQ(shot.pixelColor(corner).name(),
              QGuiApplication::palette().color(QPalette::Window).name())
        << "at " << corner.x() << "," << corner.y();
}

TEST(MainWindow, StartAndResetDoNotWaitForAHostNameLookupThatHangs) {
    // Declared before the rig and so destroyed after it: lookup threads may still use it while the
    // rig shuts down.
    HeldLookups lookups;
    // No bind address here, unlike the tests above, so the address line depends on a host name
    // lookup.
    ConsoleRig rig({}, HeldLookup);
    MainWindow& window = rig.OpenWindow();
    LogViewWidget& view = *window.View();
    const QString library = ShownLines(view).value(0);
    const QString started = QStringLiteral(u"サーバー起動");
    const QString stopped = QStringLiteral(u"サーバー停止");

    for (int id : {command::kStart, command::kReset}) {
        SCOPED_TRACE(id);
        // The start makes the first lookup and the reset the second.
        const int lookup = id == command::kStart ? 1 : 2;
        rig.Choose(id);
        ASSERT_TRUE(lookups.WaitEntered(lookup));
        // The command is back while its own lookup is still held: none has returned after the
        // start, one after the reset.
        EXPECT_EQ(lookups.Returned(), lookup - 1) << "the window thread waited for the lookup";
        // Back at once: the window takes its queued lines and commands meanwhile.
        DeliverQueued();
        EXPECT_EQ(ShownLines(view).back(), started);
        EXPECT_TRUE(ServerMenu(window).stop);
        // Lets this lookup finish; its address line then comes from another thread at no fixed
        // time, so the next line pumps until it shows.
        lookups.Open(lookup);
        EXPECT_TRUE(PumpUntil([&] { return ShownLines(view).back().startsWith("http://"); }));
    }
    const QString address = QStringLiteral("http://192.0.2.%1:%2/");
    // The last part of the address is the lookup's number, 1 for the start and 2 for the reset, so
    // a late or swapped answer would show in the list.
    EXPECT_EQ(ShownLines(view), (QStringList{library, started, address.arg(1).arg(rig.port),
                                             stopped, started, address.arg(2).arg(rig.port)}));
}

TEST(MainWindow, AltSInADialogOverTheWindowOpensNoMenu) {
    ConsoleRig rig;
    MainWindow& window = rig.OpenWindow();
    // The window is the dialog's parent, which is how a key pressed in the dialog could reach the
    // window's menu shortcuts.
    OptionsDialog dialog(rig.core->settings, &window);
    dialog.show();
    // Shortcuts depend on the active window, and an offscreen platform has no user or window
    // manager to activate one, so the test does it.
    QApplication::setActiveWindow(&dialog);
    dialog.Control(control::kSystemScreen)->setFocus();
    QTest::keyClick(dialog.Control(control::kSystemScreen), Qt::Key_S, Qt::AltModifier);
    DeliverQueued();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // Over the window itself the same key opens the first menu with S.
    dialog.close();
    QApplication::setActiveWindow(&window);
    window.View()->setFocus();
    // The positive half: without it the check above would also pass if the simulated key never
    // opened any menu.
    QTest::keyClick(window.View(), Qt::Key_S, Qt::AltModifier);
    DeliverQueued();
    EXPECT_EQ(QApplication::activePopupWidget(), window.menuBar()->actions().value(0)->menu());
    // An open popup takes the input, so it is closed before the window goes and later tests run.
    if (QWidget* open = QApplication::activePopupWidget()) open->close();
}
