// The participant list over a real server on loopback: opened from the menu, its lines
// and participants as posted, removing and refusing from them (with the Log page, the
// 403 reply and the System record to show it), what it says when an action fails, the
// lists following the room without losing the operator's place, and its keyboard and
// screen-reader reach.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QMap>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "chat/moderation.h"
#include "console/log_view_widget.h"
#include "console/main_window.h"
#include "console/menu_commands.h"
#include "console/participants_window.h"
#include "console_rig.h"

namespace {

constexpr std::string_view kBoundToLoopback = "BindAddress=127.0.0.1\r\n";

// The reply's status code, or 0.
int Status(const std::string& reply) {
    const std::size_t space = reply.find(' ');
    return space == std::string::npos ? 0 : std::atoi(reply.c_str() + space + 1);
}

// A browser's request for `target` ("/log?Name=...&Msg=..."): the status it got.
int Get(const ConsoleRig& rig, const std::string& target) {
    return Status(Exchange(rig.port, "GET " + target + " HTTP/1.0\r\n\r\n"));
}

// A room with a window and its participant list open, the server started.
struct ListRig {
    ListRig() : rig(kBoundToLoopback) {
        MainWindow& window = rig.OpenWindow();
        rig.Choose(command::kStart);
        rig.Choose(command::kParticipants);
        list = window.findChild<ParticipantsWindow*>();
    }
    // The list of `name` ("lines", "participants", ...) and its control of that name.
    template <typename T>
    T* Control(const char* name) const {
        return list->findChild<T*>(QString::fromLatin1(name));
    }
    QPushButton* Button(const char* name) const { return Control<QPushButton>(name); }
    // Waits for the action just asked for to have its result back on the window thread.
    bool Settle() const { return PumpUntil([this] { return !list->ActionRunning(); }); }
    // Clicks the button `name` and waits for its action.
    bool Click(const char* name) const {
        Button(name)->click();
        return Settle();
    }
    QStringList Shown() const { return ShownLines(*rig.window->View()); }
    ConsoleRig rig;
    ParticipantsWindow* list = nullptr;
};

// The column `column` of every row of `tree`, top to bottom.
QStringList Column(const QTreeWidget& tree, int column) {
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) texts << tree.topLevelItem(i)->text(column);
    return texts;
}

// Selects the first row of `tree` whose `column` reads `text`, as a click does.
void Select(QTreeWidget& tree, int column, const QString& text) {
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree.topLevelItem(i);
        if (item->text(column) == text) {
            tree.setCurrentItem(item);
            return;
        }
    }
    ADD_FAILURE() << "no row " << text.toStdString();
}

QString SelectedText(const QTreeWidget& tree, int column) {
    const QList<QTreeWidgetItem*> selected = tree.selectedItems();
    return selected.size() == 1 ? selected[0]->text(column) : QString("(none)");
}

// Chooses the item `text` of the context menu that opens for the row under `at`, from
// inside the menu's own loop; false when no menu came.
bool ChooseFromContextMenu(QAbstractItemView& view, const QPoint& at, const QString& text) {
    bool chosen = false;
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, text, &chosen] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu || ++*tries > 500) {
            poll->stop();
            poll->deleteLater();
            if (!menu) return;
            for (QAction* item : menu->actions())
                if (item->text() == text && item->isEnabled()) {
                    menu->close();
                    item->trigger();
                    chosen = true;
                    return;
                }
            menu->close();
        }
    });
    poll->start(10);
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view.viewport(), &event);
    PumpUntil([&] { return chosen; }, 5000);
    return chosen;
}

}  // namespace

TEST(ParticipantsWindow, OpensFromTheMenuBesideTheWindowAsOneWindowThatIsNotModal) {
    ListRig t;
    ASSERT_NE(t.list, nullptr);
    EXPECT_TRUE(t.list->isVisible());
    EXPECT_TRUE(t.list->isWindow());
    EXPECT_EQ(t.list->windowTitle(), QStringLiteral(u"参加者リスト"));
    EXPECT_EQ(t.list->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Beside the main window, never on top of it, where the screen leaves room.
    const QRect main = t.rig.window->frameGeometry();
    const QRect screen = t.rig.window->screen()->availableGeometry();
    if (main.right() + t.list->width() < screen.right()) {
        EXPECT_EQ(t.list->pos(), QPoint(main.right() + 1, main.top()));
    }

    // Closed with its button, the menu brings the same window back; chosen while it is
    // open, it makes no second one.
    t.Button("close")->click();
    EXPECT_FALSE(t.list->isVisible());
    t.rig.Choose(command::kParticipants);
    t.rig.Choose(command::kParticipants);
    EXPECT_TRUE(t.list->isVisible());
    EXPECT_EQ(t.rig.window->findChildren<ParticipantsWindow*>().size(), 1);

    // Closing the main window closes it too, so that the program can end.
    t.rig.window->close();
    EXPECT_FALSE(t.list->isVisible());
}

TEST(ParticipantsWindow, ShowsTheLinesNewestFirstAsPlainTextAndTheParticipants) {
    ListRig t;
    ASSERT_EQ(Get(t.rig, "/top?Name=%91%BE%98Y"), 200);             // 太郎 enters
    ASSERT_EQ(Get(t.rig, "/log?Name=%91%BE%98Y&Msg=%3Cb%3E1%26"), 200);  // <b>1&
    ASSERT_EQ(Status(Exchange(t.rig.port, "GET /log?Name=bot&Msg=x HTTP/1.0\r\n"
                                          "User-Agent: spam/1.0\r\n\r\n")),
              200);
    t.list->Refresh();
    QTreeWidget& lines = *t.Control<QTreeWidget>("lines");
    QStringList header;
    for (int c = 0; c < lines.columnCount(); ++c) header << lines.headerItem()->text(c);
    EXPECT_EQ(header, (QStringList{QStringLiteral(u"時刻"), QStringLiteral(u"種類"),
                                   QStringLiteral(u"名前"), QStringLiteral(u"アドレス"),
                                   QStringLiteral(u"発言")}));
    EXPECT_EQ(Column(lines, 1), (QStringList{QStringLiteral(u"発言"), QStringLiteral(u"発言"),
                                             QStringLiteral(u"入室")}));
    EXPECT_EQ(Column(lines, 2), (QStringList{"bot", QStringLiteral(u"太郎"), QStringLiteral(u"太郎")}));
    EXPECT_EQ(Column(lines, 3), (QStringList{"127.0.0.1", "127.0.0.1", "127.0.0.1"}));
    EXPECT_EQ(Column(lines, 4), (QStringList{"x", "<b>1&", ""}));
    EXPECT_FALSE(Column(lines, 0)[0].isEmpty());

    QTreeWidget& participants = *t.Control<QTreeWidget>("participants");
    EXPECT_EQ(Column(participants, 0), (QStringList{"bot", QStringLiteral(u"太郎")}));
    EXPECT_EQ(Column(participants, 2)[0], "spam/1.0");
    EXPECT_EQ(Column(participants, 5), (QStringList{"1", "1"}));
}

TEST(ParticipantsWindow, RemovingALineTakesItOffTheLogPageAndSaysSoInTheRecord) {
    enum class Way { DeleteKey, Button, ContextMenu };
    for (Way way : {Way::DeleteKey, Way::Button, Way::ContextMenu}) {
        SCOPED_TRACE(static_cast<int>(way));
        ListRig t;
        for (const char* msg : {"one", "two", "three"})
            ASSERT_EQ(Get(t.rig, std::string("/log?Name=taro&Msg=") + msg), 200);
        const std::vector<std::string> before = RingLines(t.rig.core->ring);
        ASSERT_EQ(before.size(), 3u);
        const std::uint64_t id = ListRingLines(t.rig.core->ring)[1].id;
        t.list->Refresh();
        QTreeWidget& lines = *t.Control<QTreeWidget>("lines");
        Select(lines, 4, "two");
        QApplication::setActiveWindow(t.list);
        lines.setFocus();
        switch (way) {
        case Way::DeleteKey:
            QTest::keyClick(&lines, Qt::Key_Delete);
            break;
        case Way::Button:
            t.Button("removeLine")->click();
            break;
        case Way::ContextMenu: {
            const QRect row = lines.visualItemRect(lines.topLevelItem(1));
            EXPECT_TRUE(ChooseFromContextMenu(lines, row.center(), QStringLiteral(u"行を削除(&D)")));
            break;
        }
        }
        ASSERT_TRUE(t.Settle());
        // The page shows the rest, each byte as before, and twenty breaks as ever.
        EXPECT_EQ(RingLines(t.rig.core->ring), (std::vector<std::string>{before[0], before[2]}));
        const std::string block = LogBlock(t.rig.core->ring);
        EXPECT_EQ(block, before[0] + "<BR>\r\n" + before[2] + "<BR>\r\n" +
                             [] { std::string s; for (int i = 0; i < 18; ++i) s += "<BR>\r\n"; return s; }());
        EXPECT_EQ(Column(lines, 4), (QStringList{"three", "one"}));
        // The next line is selected, so that the next Delete goes on down the list.
        ASSERT_EQ(lines.selectedItems().size(), 1);
        EXPECT_EQ(lines.selectedItems()[0]->text(4), "one");
        EXPECT_TRUE(t.Button("removeLine")->isEnabled());
        DeliverQueued();
        EXPECT_EQ(t.Shown().back(),
                  QStringLiteral(u"[管理] 行 %1 (127.0.0.1) を削除しました 操作: window 名前: taro").arg(id));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // one line: nothing asked
    }
}

TEST(ParticipantsWindow, RefusingAParticipantTurnsItsAddressAwayUntilItIsAllowedAgain) {
    ListRig t;
    ASSERT_EQ(Get(t.rig, "/top?Name=bot"), 200);
    ASSERT_EQ(Get(t.rig, "/log?Name=bot&Msg=spam"), 200);
    t.list->Refresh();
    QTreeWidget& participants = *t.Control<QTreeWidget>("participants");
    Select(participants, 0, "bot");
    ASSERT_TRUE(t.Click("refuseParticipant"));
    EXPECT_EQ(Get(t.rig, "/log?Name=bot&Msg=spam"), 403);
    EXPECT_EQ(Get(t.rig, "/top?Name=bot"), 403);
    EXPECT_EQ(RingLines(t.rig.core->ring).size(), 2u);  // the refused post changed nothing
    DeliverQueued();
    EXPECT_TRUE(t.Shown().contains(QStringLiteral(u"[管理] 127.0.0.1 を拒否しました 操作: window")));
    const std::string file = ReadFile(t.rig.dir.File("refused.txt"));
    EXPECT_EQ(file.substr(file.rfind('\n', file.size() - 2) + 1), "127.0.0.1\n");
    QListWidget& refusals = *t.Control<QListWidget>("refusals");
    ASSERT_EQ(refusals.count(), 1);
    EXPECT_EQ(refusals.item(0)->text(), "127.0.0.1");

    // 許可 lets it in again.
    refusals.setCurrentRow(0);
    ASSERT_TRUE(t.Click("allow"));
    EXPECT_EQ(refusals.count(), 0);
    EXPECT_EQ(Get(t.rig, "/log?Name=bot&Msg=again"), 200);
    DeliverQueued();
    EXPECT_TRUE(t.Shown().contains(QStringLiteral(u"[管理] 127.0.0.1 の拒否を解除しました 操作: window")));

    // A prefix typed into the box, Return refusing it.
    QLineEdit& typed = *t.Control<QLineEdit>("address");
    typed.setText(" 127.0.0.0/8");
    QTest::keyClick(&typed, Qt::Key_Return);
    ASSERT_TRUE(t.Settle());
    EXPECT_EQ(typed.text(), "");
    EXPECT_EQ(refusals.item(0)->text(), "127.0.0.0/8");
    EXPECT_EQ(Get(t.rig, "/log?Name=taro&Msg=hello"), 403);
}

TEST(ParticipantsWindow, RefusingAndRemovingIsOneActionAndARefusedAddressCannotBeRefusedAgain) {
    ListRig t;
    ASSERT_EQ(Get(t.rig, "/log?Name=bot&Msg=spam"), 200);
    ASSERT_EQ(Get(t.rig, "/log?Name=bot&Msg=again"), 200);
    t.list->Refresh();
    QTreeWidget& lines = *t.Control<QTreeWidget>("lines");
    QTreeWidget& participants = *t.Control<QTreeWidget>("participants");
    Select(lines, 4, "again");
    ASSERT_TRUE(t.Button("refuseRemoveLineAddress")->isEnabled());
    ASSERT_TRUE(t.Click("refuseRemoveLineAddress"));

    EXPECT_TRUE(RingLines(t.rig.core->ring).empty());
    EXPECT_EQ(lines.topLevelItemCount(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // done: nothing to say
    DeliverQueued();
    const QStringList shown = t.Shown();
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown[shown.size() - 2], QStringLiteral(u"[管理] 127.0.0.1 を拒否しました 操作: window"));
    EXPECT_EQ(shown.back(), QStringLiteral(u"[管理] 127.0.0.1 の行を 2 行削除しました 操作: window"));
    EXPECT_EQ(Get(t.rig, "/log?Name=bot&Msg=more"), 403);

    // Refused already: its refuse buttons are gray, removing its lines is not; the rule
    // typed again is gray too, another one is not.
    Select(participants, 0, "bot");
    EXPECT_FALSE(t.Button("refuseParticipant")->isEnabled());
    EXPECT_FALSE(t.Button("refuseRemoveParticipant")->isEnabled());
    EXPECT_TRUE(t.Button("removeParticipantLines")->isEnabled());
    QLineEdit& typed = *t.Control<QLineEdit>("address");
    typed.setText("127.0.0.1");
    EXPECT_FALSE(t.Button("refuseTyped")->isEnabled());
    typed.setText("127.0.0.0/8");
    EXPECT_TRUE(t.Button("refuseTyped")->isEnabled());

    // Allowed again, they come back; a prefix that covers the address grays them again.
    QListWidget& refusals = *t.Control<QListWidget>("refusals");
    refusals.setCurrentRow(0);
    ASSERT_TRUE(t.Click("allow"));
    ASSERT_EQ(refusals.count(), 0);
    Select(participants, 0, "bot");
    EXPECT_TRUE(t.Button("refuseParticipant")->isEnabled());
    EXPECT_TRUE(t.Button("refuseRemoveParticipant")->isEnabled());
    ASSERT_TRUE(t.Click("refuseTyped"));
    ASSERT_EQ(refusals.count(), 1);
    Select(participants, 0, "bot");
    EXPECT_FALSE(t.Button("refuseParticipant")->isEnabled());
    EXPECT_FALSE(t.Button("refuseRemoveParticipant")->isEnabled());
}

// An emoji a browser sends as "&#N;" shows as itself in both lists and in the view,
// while the log file keeps the bytes that came.
TEST(ParticipantsWindow, AnEmojiShowsAsItselfWhileTheFileKeepsItsReference) {
    TempDir logDir;
    const std::string logFile = logDir.File("kestavor.log");
    ConsoleRig rig(std::string(kBoundToLoopback) + "[Option]\r\nTalkLogF=1\r\nLogPath=" + logFile +
                   "\r\n");
    MainWindow& window = rig.OpenWindow();
    rig.Choose(command::kStart);
    rig.Choose(command::kParticipants);
    auto* list = window.findChild<ParticipantsWindow*>();
    ASSERT_EQ(Get(rig, "/log?Name=%26%23128049%3B&Msg=hi%26%23128512%3B"), 200);
    list->Refresh();
    const QString cat = QStringLiteral(u"\U0001F431"), grinning = QStringLiteral(u"\U0001F600");
    QTreeWidget& lines = *list->findChild<QTreeWidget*>("lines");
    EXPECT_EQ(Column(lines, 2), QStringList{cat});
    EXPECT_EQ(Column(lines, 4), QStringList{"hi" + grinning});
    EXPECT_EQ(Column(*list->findChild<QTreeWidget*>("participants"), 0), QStringList{cat});
    DeliverQueued();
    EXPECT_TRUE(PumpUntil([&] { return ShownLines(*window.View()).back().startsWith(cat + " : hi" + grinning); }))
        << ShownLines(*window.View()).back().toStdString();
    const std::string file = ReadFile(logFile);
    EXPECT_EQ(file.substr(0, file.find(" (")), "&#128049; : hi&#128512;") << file;
}

TEST(ParticipantsWindow, AnActionNotDoneOrDoneWithAReasonIsSaidInAMessageBox) {
    struct Case {
        const char* typed;
        bool fileWritable;
        QString said;  // the start of the box's text
    };
    const Case cases[] = {
        {"bot", true, QStringLiteral(u"bot を拒否できませんでした。\nアドレスでもプレフィックスでもありません: bot")},
        {"192.0.2.1/33", true, QStringLiteral(u"192.0.2.1/33 を拒否できませんでした。\n")},
        {"192.0.2.1", false, QStringLiteral(u"192.0.2.1 を拒否しました。\n拒否リスト ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ListRig t;
        if (!c.fileWritable) t.rig.core->settings.refusalFile.Set(t.rig.dir.File("none/refused.txt"));
        QString said;
        WhenModalAppears([&said](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) said = box->text();
            modal->close();
        });
        QLineEdit& typed = *t.Control<QLineEdit>("address");
        typed.setText(QString::fromLatin1(c.typed));
        ASSERT_TRUE(t.Click("refuseTyped"));
        EXPECT_TRUE(said.startsWith(c.said)) << said.toStdString();
        EXPECT_FALSE(said.section(u'\n', 1).isEmpty());  // the reason
        // What was not done stays in the box for mending.
        EXPECT_EQ(typed.text().isEmpty(), !c.fileWritable);
    }

    // Allowing a rule that has gone meanwhile (as a reset re-reading the file does).
    ListRig t;
    ASSERT_TRUE(RefuseAddress(t.rig.core->room, "198.51.100.0/24", "window").done);
    t.list->Refresh();
    QListWidget& refusals = *t.Control<QListWidget>("refusals");
    refusals.setCurrentRow(0);
    ASSERT_TRUE(AllowAddress(t.rig.core->room, "198.51.100.0/24", "window").done);
    QString said;
    WhenModalAppears([&said](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) said = box->text();
        modal->close();
    });
    ASSERT_TRUE(t.Click("allow"));
    EXPECT_EQ(said, QStringLiteral(u"198.51.100.0/24 の拒否を解除できませんでした。\n"
                                   u"198.51.100.0/24 は拒否していません"));
    EXPECT_EQ(refusals.count(), 0);
}

// The event log's clock, which an action asks as it records what it did (with
// LogTimeStamp on), held for as long as `clockHeld`: an action that waits there stands
// for one whose refusal file is on a slow disk. Never held past about ten seconds.
std::atomic<bool> clockHeld{false};
std::atomic<bool> clockAsked{false};
std::time_t HeldClock() {
    clockAsked = true;
    for (int i = 0; i < 1000 && clockHeld.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::time(nullptr);
}

TEST(ParticipantsWindow, AnActionRunsOffTheWindowThreadWithTheButtonsGrayUntilItsResultIsBack) {
    ListRig t;
    t.rig.core->settings.logTimeStamp.store(1);
    t.rig.core->log.now = HeldClock;
    ASSERT_EQ(Get(t.rig, "/log?Name=bot&Msg=spam"), 200);
    t.list->Refresh();
    QTreeWidget& lines = *t.Control<QTreeWidget>("lines");
    QListWidget& refusals = *t.Control<QListWidget>("refusals");
    QLineEdit& typed = *t.Control<QLineEdit>("address");
    Select(lines, 4, "spam");
    const char* actionButtons[] = {"removeLine", "removeLineAddress", "refuseLineAddress",
                                   "refuseRemoveLineAddress", "allow", "refuseTyped"};

    clockAsked = false;
    clockHeld = true;
    t.Button("refuseRemoveLineAddress")->click();
    // The action waits in the clock with the rule in force; the window goes on meanwhile:
    // its poll shows the rule, keys reach the box, and the buttons are gray, even those
    // the selection and the typed rule would allow.
    EXPECT_TRUE(PumpUntil([&] { return clockAsked.load(); }));
    EXPECT_TRUE(PumpUntil([&] { return refusals.count() == 1; }));
    QTest::keyClicks(&typed, "198.51.100.7");
    refusals.setCurrentRow(0);
    EXPECT_EQ(typed.text(), "198.51.100.7");
    EXPECT_TRUE(t.list->ActionRunning());
    EXPECT_EQ(lines.topLevelItemCount(), 1);  // the lines go only after the refusal
    for (const char* name : actionButtons) EXPECT_FALSE(t.Button(name)->isEnabled()) << name;
    QTest::keyClick(&lines, Qt::Key_Delete);  // asks nothing while one runs

    clockHeld = false;
    ASSERT_TRUE(t.Settle());
    EXPECT_TRUE(RingLines(t.rig.core->ring).empty());
    EXPECT_EQ(lines.topLevelItemCount(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // done: nothing to say
    EXPECT_TRUE(t.Button("allow")->isEnabled());
    EXPECT_TRUE(t.Button("refuseTyped")->isEnabled());
    DeliverQueued();
    EXPECT_TRUE(t.Shown().back().endsWith(
        QStringLiteral(u"[管理] 127.0.0.1 の行を 1 行削除しました 操作: window")))
        << t.Shown().back().toStdString();
}

TEST(ParticipantsWindow, ListsFollowTheRoomKeepingTheSelectionAndTheRowsInView) {
    ListRig t;
    for (int n = 0; n < 30; ++n)
        ASSERT_EQ(Get(t.rig, "/log?Name=p" + std::to_string(n % 3) + "&Msg=m" + std::to_string(n)),
                  200);
    t.list->Refresh();
    QTreeWidget& lines = *t.Control<QTreeWidget>("lines");
    QTreeWidget& participants = *t.Control<QTreeWidget>("participants");
    // A line well down the list, scrolled to; a participant that is not the newest.
    Select(lines, 4, "m10");
    lines.scrollToItem(lines.selectedItems()[0], QAbstractItemView::PositionAtTop);
    ASSERT_GT(lines.verticalScrollBar()->value(), 0);
    const QString top = lines.itemAt(0, 0)->text(4);
    Select(participants, 0, "p0");

    // New lines come in at the top by the timer; the oldest go.
    for (const char* msg : {"new1", "new2"}) ASSERT_EQ(Get(t.rig, std::string("/log?Name=p2&Msg=") + msg), 200);
    ASSERT_TRUE(PumpUntil([&] { return Column(lines, 4).value(0) == "new2"; }));
    EXPECT_EQ(lines.topLevelItemCount(), 30);
    EXPECT_EQ(SelectedText(lines, 4), "m10");
    EXPECT_EQ(lines.itemAt(0, 0)->text(4), top);
    EXPECT_EQ(Column(participants, 0).value(0), "p2");
    EXPECT_EQ(SelectedText(participants, 0), "p0");

    // At the top, the newest show as they come, the selection kept.
    lines.scrollToTop();
    ASSERT_EQ(Get(t.rig, "/log?Name=p1&Msg=new3"), 200);
    ASSERT_TRUE(PumpUntil([&] { return Column(lines, 4).value(0) == "new3"; }));
    EXPECT_EQ(lines.verticalScrollBar()->value(), 0);
    EXPECT_EQ(SelectedText(lines, 4), "m10");

    // A selected line removed elsewhere leaves no selection, rather than another line.
    RemoveLinesFrom(t.rig.core->room, "127.0.0.1", "window");
    ASSERT_TRUE(PumpUntil([&] { return lines.topLevelItemCount() == 0; }));
    EXPECT_TRUE(lines.selectedItems().isEmpty());
    EXPECT_FALSE(t.Button("removeLine")->isEnabled());
}

TEST(ParticipantsWindow, KeyboardAndScreenReaderReachEveryControl) {
    ListRig t;
    ASSERT_EQ(Get(t.rig, "/log?Name=taro&Msg=hello"), 200);
    ASSERT_TRUE(RefuseAddress(t.rig.core->room, "192.0.2.0/24", "window").done);
    t.list->Refresh();
    QTreeWidget& lines = *t.Control<QTreeWidget>("lines");
    QTreeWidget& participants = *t.Control<QTreeWidget>("participants");
    QListWidget& refusals = *t.Control<QListWidget>("refusals");
    QLineEdit& typed = *t.Control<QLineEdit>("address");
    Select(lines, 4, "hello");
    Select(participants, 0, "taro");
    refusals.setCurrentRow(0);
    typed.setText("198.51.100.1");

    struct Named {
        const char* object;
        QString name;
        QAccessible::Role role;
    };
    const Named named[] = {
        {"lines", QStringLiteral(u"発言一覧"), QAccessible::Tree},
        {"removeLine", QStringLiteral(u"行を削除"), QAccessible::Button},
        {"removeLineAddress", QStringLiteral(u"このアドレスの行を削除"), QAccessible::Button},
        {"refuseLineAddress", QStringLiteral(u"このアドレスを拒否"), QAccessible::Button},
        {"refuseRemoveLineAddress", QStringLiteral(u"このアドレスを拒否して発言を削除"),
         QAccessible::Button},
        {"participants", QStringLiteral(u"参加者一覧"), QAccessible::Tree},
        {"removeParticipantLines", QStringLiteral(u"この参加者のアドレスの行を削除"), QAccessible::Button},
        {"refuseParticipant", QStringLiteral(u"この参加者のアドレスを拒否"), QAccessible::Button},
        {"refuseRemoveParticipant", QStringLiteral(u"この参加者のアドレスを拒否して発言を削除"),
         QAccessible::Button},
        {"refusals", QStringLiteral(u"拒否中のアドレス"), QAccessible::List},
        {"allow", QStringLiteral(u"許可"), QAccessible::Button},
        {"address", QStringLiteral(u"拒否するアドレス — アドレスまたはアドレス/ビット数"),
         QAccessible::EditableText},
        {"refuseTyped", QStringLiteral(u"拒否"), QAccessible::Button},
        {"close", QStringLiteral(u"閉じる"), QAccessible::Button},
    };
    QStringList order;
    for (const Named& n : named) {
        SCOPED_TRACE(n.object);
        QWidget* control = t.list->findChild<QWidget*>(n.object);
        ASSERT_NE(control, nullptr);
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(heard, nullptr);
        EXPECT_EQ(heard->text(QAccessible::Name), n.name);
        EXPECT_EQ(heard->role(), n.role);
        order << n.object;
    }

    // Tab walks them in the order they are seen, and comes round again.
    QApplication::setActiveWindow(t.list);
    lines.setFocus();
    QStringList walked;
    for (std::size_t step = 0; step <= std::size(named); ++step) {
        walked << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                               : QString("none"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(walked, order + QStringList{"lines"});

    // Every button and every list's label has a mnemonic of its own; a label's moves to
    // its list, a button's presses it.
    QStringList texts;
    for (QPushButton* button : t.list->findChildren<QPushButton*>()) texts << button->text();
    for (QLabel* label : t.list->findChildren<QLabel*>()) texts << label->text();
    QMap<int, QString> letters;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QKeySequence key = QKeySequence::mnemonic(text);
        ASSERT_FALSE(key.isEmpty());
        EXPECT_FALSE(letters.contains(key[0].key())) << letters.value(key[0].key()).toStdString();
        letters.insert(key[0].key(), text);
    }
    for (QLabel* label : t.list->findChildren<QLabel*>()) {
        SCOPED_TRACE(label->text().toStdString());
        ASSERT_NE(label->buddy(), nullptr);
        QApplication::focusWidget()->clearFocus();
        QTest::keyClick(t.list, static_cast<Qt::Key>(QKeySequence::mnemonic(label->text())[0].key()),
                        Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), label->buddy());
    }
    Select(lines, 4, "hello");
    QTest::keyClick(t.list, Qt::Key_D, Qt::AltModifier);  // 行を削除(&D)
    EXPECT_TRUE(PumpUntil([&] { return RingLines(t.rig.core->ring).empty(); }));

    // Escape closes the window from any control.
    typed.setFocus();
    QTest::keyClick(&typed, Qt::Key_Escape);
    EXPECT_FALSE(t.list->isVisible());
}
