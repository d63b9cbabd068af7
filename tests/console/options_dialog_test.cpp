// The options dialog against a real settings file: what opening shows, what OK stores
// and saves, that Cancel and the close box change nothing, and what typing stops at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "console/log_view_widget.h"
#include "console/menu_commands.h"
#include "console/options_dialog.h"
#include "console_rig.h"
#include "dialog_controls.h"
#include "platform/profile.h"

namespace {

// "ログ/記録.txt" in code page 932.
const std::string kJapanesePath = "\x83\x8D\x83O/\x8BL\x98^.txt";

// System, entry, talk: the same order as the indexes of screenFlags and fileFlags, so one index
// serves for the box and for its flag.
const int kScreenBoxes[3] = {control::kSystemScreen, control::kEntryScreen,
                             control::kTalkScreen};
const int kFileBoxes[3] = {control::kSystemFile, control::kEntryFile, control::kTalkFile};

}  // namespace

TEST(OptionsDialog, OpeningShowsTheSettings) {
    ConsoleRig rig("[Option]\r\nSystemLogD=0\r\nEntryLogD=2\r\nTalkLogD=1\r\n"
                   "SystemLogF=1\r\nEntryLogF=0\r\nTalkLogF=-3\r\nLineLimit=123456789\r\n"
                   "LogPath=" + kJapanesePath + "\r\n");
    OptionsDialog dialog(rig.core->settings);
    EXPECT_EQ(dialog.objectName(), "OPTION_DIALOG");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral(u"ログ設定"));

    // Any value but 0 checks a box: EntryLogD=2 and TalkLogF=-3 are both on.
    const bool screen[3] = {false, true, true};  // 2 is on, as the log reads it
    const bool file[3] = {true, false, true};
    for (int kind = 0; kind < 3; ++kind) {
        EXPECT_EQ(Box(dialog, kScreenBoxes[kind])->isChecked(), screen[kind]) << kind;
        EXPECT_EQ(Box(dialog, kFileBoxes[kind])->isChecked(), file[kind]) << kind;
    }
    EXPECT_EQ(Edit(dialog, control::kLineLimit)->text(), "123456789");  // shown whole
    // The check box shows whether the limit differs from 0, so a file with only a LineLimit is
    // enough to turn it on.
    EXPECT_TRUE(Box(dialog, control::kAutoClear)->isChecked());
    EXPECT_EQ(Edit(dialog, control::kLogPath)->text(), QStringLiteral(u"ログ/記録.txt"));

    // Changed in memory alone; the file still says 123456789. The second dialog shows 0 and so
    // takes its values from the settings object when it is built.
    rig.core->settings.lineLimit = 0;
    OptionsDialog off(rig.core->settings);
    EXPECT_EQ(Edit(off, control::kLineLimit)->text(), "0");
    EXPECT_FALSE(Box(off, control::kAutoClear)->isChecked());
}

// What is stored is the number at the start of the first seven characters, or 0 if there is none.
// "12abc" gives 12, and "   123456" is cut to "   1234" and gives 1234.
TEST(OptionsDialog, OkConvertsTheLineBoxAndSavesIt) {
    struct Case {
        QString typed;
        bool autoClear;
        int lineLimit;
    };
    const Case cases[] = {
        {"50", true, 50},
        {"50", false, 0},  // unchecked wins over the box
        {"", true, 0},
        {"-5", true, -5},
        {"abc", true, 0},
        {"12abc", true, 12},
        {"  42", true, 42},
        {"+7", true, 7},
        {"-", false, 0},  // no number, but the box does not count
        {"123456789", true, 1234567},  // only the first seven characters
        {"   123456", true, 1234},  // blanks count among the seven
        {QStringLiteral(u"１２"), true, 0},  // full-width digits are not digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + (c.autoClear ? " checked" : " unchecked"));
        // No case expects 9, so a limit that OK failed to store cannot pass for a right one.
        ConsoleRig rig("[Option]\r\nLineLimit=9\r\n");
        OptionsDialog dialog(rig.core->settings);
        // setText() gets past the check that typing goes through, so letters and blanks reach the
        // conversion behind OK, which has to cope with them itself.
        Edit(dialog, control::kLineLimit)->setText(c.typed);
        Box(dialog, control::kAutoClear)->setChecked(c.autoClear);
        Press(dialog, control::kOk);

        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(rig.core->settings.lineLimit.load(), c.lineLimit);
        // 999 would come back if the key were missing from the file; no case expects it.
        EXPECT_EQ(ProfileReadInt(rig.iniPath, "Option", "LineLimit", 999), c.lineLimit);

        OptionsDialog reopened(rig.core->settings);
        // The box shows the stored number, not the text once entered: "+7" comes back as "7" and
        // "abc" as "0".
        EXPECT_EQ(Edit(reopened, control::kLineLimit)->text(), QString::number(c.lineLimit));
        // A box left checked over a text worth 0 comes back unchecked, because 0 is how "off" is
        // stored.
        EXPECT_EQ(Box(reopened, control::kAutoClear)->isChecked(), c.lineLimit != 0);
    }
}

// A lone '-' is the beginning of a negative number, not 0: typing it is taken, and OK
// says what is missing and waits for it, whether the '-' was typed or pasted.
TEST(OptionsDialog, OkRefusesALoneMinusAsAnIncompleteNumber) {
    // Typed characters and setText() take different ways into the box, and OK has to catch the
    // lone minus after either.
    for (bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "typed" : "set");
        ConsoleRig rig("[Option]\r\nLineLimit=9\r\n");
        const std::string before = ReadFile(rig.iniPath);
        OptionsDialog dialog(rig.core->settings);
        dialog.show();
        QLineEdit* line = Edit(dialog, control::kLineLimit);
        line->clear();
        if (typed) QTest::keyClicks(line, "-");
        else line->setText("-");
        ASSERT_EQ(line->text(), "-");
        // Any tip from the typing is taken down, so the one found below was put up by OK.
        QToolTip::hideText();
        Press(dialog, control::kOk);

        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), QStringLiteral(u"「-」の後に数字を入力してください"));
        EXPECT_EQ(ReadFile(rig.iniPath), before);
        // The refusal comes before anything is stored: the limit in memory is still the 9 from the
        // file.
        EXPECT_EQ(rig.core->settings.lineLimit.load(), 9);

        // The cursor has to stand after the minus with nothing selected, so that the 4 makes "-4"
        // and neither replaces the minus nor goes in front of it.
        QTest::keyClick(line, Qt::Key_End);
        QTest::keyClicks(line, "4");
        Press(dialog, control::kOk);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(rig.core->settings.lineLimit.load(), -4);
        EXPECT_EQ(ProfileReadInt(rig.iniPath, "Option", "LineLimit", 999), -4);
    }
}

// OK reads the number back from the box even when nobody edited it, so the limit of seven
// characters applies to a value from the file too: 987654321 becomes 9876543.
TEST(OptionsDialog, NineDigitsFromTheFileAreStoredAsSevenWhenConfirmedUnchanged) {
    ConsoleRig rig("[Option]\r\nLineLimit=987654321\r\n");
    OptionsDialog dialog(rig.core->settings);
    Press(dialog, control::kOk);
    EXPECT_EQ(rig.core->settings.lineLimit.load(), 9876543);
    // The line end is part of the search, since "LineLimit=9876543" alone would also be found in
    // the old nine-digit line.
    EXPECT_NE(ReadFile(rig.iniPath).find("LineLimit=9876543\r\n"), std::string::npos);
}

TEST(OptionsDialog, OkStoresFlagsAndPathWhichActAtOnce) {
    TempDir logDir;
    ConsoleRig rig;
    LogViewWidget view;
    RegisterLogView(rig.core->log, view.AsLogView());

    OptionsDialog dialog(rig.core->settings);
    // Defaults: screen flags on, file flags off. Clicks toggle the boxes themselves.
    Press(dialog, control::kTalkScreen);
    Press(dialog, control::kTalkFile);
    Press(dialog, control::kSystemFile);
    // The limit typed below counts only with this box on; off, OK would store 0.
    Press(dialog, control::kAutoClear);
    Edit(dialog, control::kLineLimit)->clear();
    QTest::keyClicks(Edit(dialog, control::kLineLimit), "2");
    // The box holds Unicode text, while the setting and the file hold code page 932 bytes: 記録
    // becomes 8B 4C 98 5E, in which the second and fourth bytes are the letter L and a caret.
    QString path = QString::fromStdString(logDir.path) + QStringLiteral(u"/記録.txt");
    Edit(dialog, control::kLogPath)->setText(path);
    Press(dialog, control::kOk);

    Settings& s = rig.core->settings;
    EXPECT_EQ(s.screenFlags[0].load(), 1);
    EXPECT_EQ(s.screenFlags[1].load(), 1);
    EXPECT_EQ(s.screenFlags[2].load(), 0);
    EXPECT_EQ(s.fileFlags[0].load(), 1);
    EXPECT_EQ(s.fileFlags[1].load(), 0);
    EXPECT_EQ(s.fileFlags[2].load(), 1);
    EXPECT_EQ(s.lineLimit.load(), 2);
    const std::string pathBytes = logDir.path + "/\x8BL\x98^.txt";  // 記録 in code page 932
    EXPECT_EQ(*s.logPath.Get(), pathBytes);

    std::string ini = ReadFile(rig.iniPath);
    // Each entry is sought with its line end, so that "LineLimit=2" does not match a longer number
    // such as 20.
    for (const char* key : {"SystemLogD=1", "EntryLogD=1", "TalkLogD=0", "SystemLogF=1",
                            "EntryLogF=0", "TalkLogF=1", "LineLimit=2"})
        EXPECT_NE(ini.find(std::string(key) + "\r\n"), std::string::npos) << key;
    EXPECT_NE(ini.find("LogPath=" + pathBytes + "\r\n"), std::string::npos);

    // The next messages use the new flags, limit and path.
    EventLog& log = rig.core->log;
    // Talk is now off for the screen and on for the file, and entry the other way round, so each
    // message may turn up in one place only.
    LogEvent(log, LogKind::Talk, "talk to the file only");
    LogEvent(log, LogKind::Entry, "e1");
    LogEvent(log, LogKind::Entry, "e2");
    LogEvent(log, LogKind::Entry, "e3");
    // The view is read only after the queued lines have been delivered to it.
    DeliverQueued();
    // With a limit of 2, e1 and e2 fill the view and e3 starts an emptied one. A view that merely
    // dropped its oldest line would show e2 and e3.
    EXPECT_EQ(ShownLines(view), QStringList{"e3"});
    // Saved in code page 932, opened under its UTF-8 name.
    EXPECT_EQ(ReadFile(logDir.File("記録.txt")), "talk to the file only\r\n");
    // The view is declared after the rig and so is destroyed before it; it has to be withdrawn
    // while it still exists, or the log would be left holding a dead view.
    WithdrawLogView(log);
}

// 130 times 表 is 260 bytes, and a cut at 259 would leave half a character, so 129 of them are
// kept, 258 bytes. With an "a" in front the same 129 end exactly at 259 and nothing is split.
TEST(OptionsDialog, FileNameIsCutAt259BytesOnACharacterBoundary) {
    struct Case {
        const char* name;
        QString typed;
        std::string stored;
    };
    const QString hyo = QStringLiteral(u"表");  // 0x95 0x5C
    const Case cases[] = {
        {"ASCII", QString(300, 'a'), std::string(259, 'a')},
        {"exactly 259", QString(259, 'b'), std::string(259, 'b')},
        {"double-byte at the cut", hyo.repeated(130), Repeat("\x95\\", 129)},
        {"double-byte ending at 259", QStringLiteral("a") + hyo.repeated(130),
         "a" + Repeat("\x95\\", 129)},
        {"half-width katakana is one byte", QStringLiteral(u"ｱ").repeated(260),
         std::string(259, '\xB1')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LogPathFromText(c.typed), c.stored);
    }

    ConsoleRig rig;
    OptionsDialog dialog(rig.core->settings);
    Edit(dialog, control::kLogPath)->setText(hyo.repeated(200));
    Press(dialog, control::kOk);
    // 200 double-byte characters are 400 bytes; through the dialog they come down to 129 whole
    // ones, as in the direct calls above.
    EXPECT_EQ(rig.core->settings.logPath.Get()->size(), 258u);
}

TEST(OptionsDialog, TypingStopsWhereTheSavedValueEnds) {
    ConsoleRig rig("[Option]\r\nLineLimit=123456789\r\n");
    OptionsDialog dialog(rig.core->settings);
    QLineEdit* line = Edit(dialog, control::kLineLimit);
    QLineEdit* path = Edit(dialog, control::kLogPath);

    // Nine digits from the file show whole; deleting works, typing does not lengthen.
    QTest::keyClick(line, Qt::Key_End);
    // Nine digits become eight, which is still more than seven, so the 0 typed next finds no room.
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClicks(line, "0");
    EXPECT_EQ(line->text(), "12345678");
    line->clear();
    // From an empty box seven digits go in and the eighth is refused, the same seven that OK would
    // keep.
    QTest::keyClicks(line, "12345678");
    EXPECT_EQ(line->text(), "1234567");

    const QString hyo = QStringLiteral(u"表");  // two bytes in code page 932
    QTest::keyClicks(path, QString(300, 'a'));
    EXPECT_EQ(path->text(), QString(259, 'a'));
    path->clear();
    Type(path, hyo.repeated(130));  // 258 bytes take 129 of them
    // One byte is left after 258. The b takes it, and neither the c nor the two-byte character
    // fits any more.
    Type(path, QStringLiteral(u"bc表"));
    EXPECT_EQ(path->text(), hyo.repeated(129) + "b");

    Press(dialog, control::kOk);
    EXPECT_EQ(rig.core->settings.lineLimit.load(), 1234567);
    EXPECT_EQ(*rig.core->settings.logPath.Get(), Repeat("\x95\\", 129) + "b");
    OptionsDialog reopened(rig.core->settings);
    // The reopened dialog shows just what stood in the boxes, so OK cut nothing further off.
    EXPECT_EQ(Edit(reopened, control::kLineLimit)->text(), line->text());
    EXPECT_EQ(Edit(reopened, control::kLogPath)->text(), path->text());
}

// A character the code page lacks is left out at the box and not turned into a question mark on
// saving. That is why a question mark in the saved path is one that was typed.
TEST(OptionsDialog, ACharacterCodePage932LacksIsRefusedWhereItIsTyped) {
    struct Case {
        QString typed;
        QString shown;
        std::string saved;
    };
    const Case cases[] = {
        {QStringLiteral(u"café.log"), "caf.log", "caf.log"},
        {QStringLiteral(u"한글/ログ.txt"), QStringLiteral(u"/ログ.txt"), "/\x83\x8D\x83O.txt"},
        {QStringLiteral(u"x😀y"), "xy", "xy"},
        {"what?.log", "what?.log", "what?.log"},  // a question mark typed is kept
        {QStringLiteral(u"ｶﾅ.log"), QStringLiteral(u"ｶﾅ.log"), "\xB6\xC5.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ConsoleRig rig;
        OptionsDialog dialog(rig.core->settings);
        // The emoji is two UTF-16 units, and neither may stay behind: "x😀y" has to leave "xy".
        Type(Edit(dialog, control::kLogPath), c.typed);
        EXPECT_EQ(Edit(dialog, control::kLogPath)->text(), c.shown);
        Press(dialog, control::kOk);
        EXPECT_EQ(*rig.core->settings.logPath.Get(), c.saved);
    }
}

// The shown text cannot always be turned back into the bytes it came from: the stray 0x81 is
// displayed as U+FFFD, which has no way back. An untouched path therefore has to keep its held
// bytes instead of being converted again.
TEST(OptionsDialog, OkKeepsAPathItDidNotTouchAsItWasWritten) {
    struct Case {
        const char* name;
        std::string held;  // LogPath in the file
        QString shown;
    };
    const Case cases[] = {
        {"code page 932", kJapanesePath, QStringLiteral(u"ログ/記録.txt")},
        {"UTF-8 by hand", "日誌.log", QStringLiteral(u"日誌.log")},
        {"UTF-8 code page 932 lacks", "한.log", QStringLiteral(u"한.log")},
        {"a stray byte", "bad\x81.log", QStringLiteral(u"bad\uFFFD.log")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleRig rig("[Option]\r\nLogPath=" + c.held + "\r\n");
        {
            OptionsDialog dialog(rig.core->settings);
            EXPECT_EQ(Edit(dialog, control::kLogPath)->text(), c.shown);
            // OK thus has a real change to save, and the path is written out along with it.
            Press(dialog, control::kTalkFile);  // another control changes
            Press(dialog, control::kOk);
        }
        EXPECT_EQ(*rig.core->settings.logPath.Get(), c.held);
        EXPECT_NE(ReadFile(rig.iniPath).find("\r\nLogPath=" + c.held + "\r\n"), std::string::npos);
    }

    // Edited, a hand-written UTF-8 value that code page 932 cannot hold stays UTF-8.
    ConsoleRig rig("[Option]\r\nLogPath=한.log\r\n");
    OptionsDialog dialog(rig.core->settings);
    QLineEdit* path = Edit(dialog, control::kLogPath);
    QTest::keyClick(path, Qt::Key_End);
    // The 1 is taken and the 한 refused, although the box already holds one: the rule is applied to
    // what is typed, not to what came from the file.
    Type(path, QStringLiteral(u"1한"));
    Press(dialog, control::kOk);
    // The first character still has no place in code page 932, so the edited text is stored as
    // UTF-8, in which this literal is written too.
    EXPECT_EQ(*rig.core->settings.logPath.Get(), "한.log1");
}

// The flags in the file alternate and every control is then changed, so an edit that slipped
// through would differ from the old value.
TEST(OptionsDialog, CancelAndTheCloseBoxChangeNothing) {
    const std::string ini = "[Option]\r\nSystemLogD=1\r\nEntryLogD=0\r\nTalkLogD=1\r\n"
                            "SystemLogF=0\r\nEntryLogF=1\r\nTalkLogF=0\r\nLineLimit=20\r\n"
                            "LogPath=old.log\r\n";
    enum class Way { CancelButton, CloseBox, Escape };
    for (Way way : {Way::CancelButton, Way::CloseBox, Way::Escape}) {
        SCOPED_TRACE(static_cast<int>(way));
        ConsoleRig rig(ini);
        std::string before = ReadFile(rig.iniPath);
        {
            OptionsDialog dialog(rig.core->settings);
            dialog.show();
            for (int id : kScreenBoxes) Press(dialog, id);
            for (int id : kFileBoxes) Press(dialog, id);
            // The limit of 20 had this box on; the press turns it off, which OK would have stored
            // as 0.
            Press(dialog, control::kAutoClear);
            Edit(dialog, control::kLineLimit)->setText("77");
            Edit(dialog, control::kLogPath)->setText("new.log");
            if (way == Way::CancelButton) Press(dialog, control::kCancel);
            if (way == Way::CloseBox) dialog.close();
            if (way == Way::Escape) QTest::keyClick(&dialog, Qt::Key_Escape);
            // Rejected is also the result of a dialog that never closed, so the visibility below
            // is needed to show that it did.
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            EXPECT_FALSE(dialog.isVisible());
        }
        // Read after the dialog is gone, so its destruction is covered as well as its closing.
        Settings& s = rig.core->settings;
        EXPECT_EQ(s.screenFlags[1].load(), 0);
        EXPECT_EQ(s.fileFlags[1].load(), 1);
        EXPECT_EQ(s.lineLimit.load(), 20);
        EXPECT_EQ(*s.logPath.Get(), "old.log");
        EXPECT_EQ(ReadFile(rig.iniPath), before);
    }
}

// Runs `action` with the effective user nobody when the tests run as root, so that a
// directory's permission bits hold for it too.
void AsUnprivileged(const std::function<void()>& action) {
    const bool root = geteuid() == 0;
    if (root) {
        // Only the effective user changes. The real user stays root, which is what permits the way
        // back below. If the change fails, the assertion leaves this function before the action
        // runs.
        ASSERT_EQ(seteuid(65534), 0);
    }
    action();
    if (root) {
        ASSERT_EQ(seteuid(0), 0);
    }
}

// The dialog stays open with the operator's edits after the message box, as a native
// one does: the cause mended, OK saves them; the file and the settings meanwhile are
// as they were.
TEST(OptionsDialog, AFailedSaveSaysWhyAndKeepsTheDialogOpenWithItsEdits) {
    struct Case {
        const char* name;
        bool readOnlyDirectory;  // else the settings file is a directory
        const char* reason;
    };
    const Case cases[] = {{"read-only directory", true, "Permission denied"},
                          {"a directory in place of the file", false, "Is a directory"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleRig rig("[Option]\r\nTalkLogF=0\r\nLineLimit=20\r\nLogPath=old.log\r\n");
        Settings& s = rig.core->settings;
        if (!c.readOnlyDirectory) {
            // Saving now aims at a directory and fails for root too, so this case needs no change
            // of user. rig.iniPath still names the original file, which must stay as it is.
            s.filePath = rig.dir.File("folder");
            std::filesystem::create_directory(s.filePath);
        }
        const std::string before = ReadFile(rig.iniPath);
        ASSERT_EQ(chmod(rig.iniPath.c_str(), 0644), 0);
        if (c.readOnlyDirectory) {
            // Mode 0555 lets anyone enter and read the directory but create, rename or delete
            // nothing there. Root is not bound by it, hence AsUnprivileged around OK.
            ASSERT_EQ(chmod(rig.dir.path.c_str(), 0555), 0);
        }

        QString told;
        QTimer closer;
        // The message box runs its own event loop inside the press of OK, so the test cannot go on
        // until it closes. The timer fires in that loop, notes the text and accepts the box;
        // before the box is up a tick finds nothing and does no harm.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                told = box->text();
                box->accept();
            }
        });
        closer.start(10);
        OptionsDialog dialog(s);
        dialog.show();
        Press(dialog, control::kTalkFile);
        Edit(dialog, control::kLineLimit)->setText("5");
        Edit(dialog, control::kLogPath)->setText("new.log");
        // Only the press runs as the other user; building the dialog and editing it need no such
        // care.
        if (c.readOnlyDirectory) AsUnprivileged([&] { Press(dialog, control::kOk); });
        else Press(dialog, control::kOk);
        closer.stop();
        // Writable again before any check can fail, both for the second OK and so that the
        // directory can be cleared away afterwards.
        chmod(rig.dir.path.c_str(), 0700);

        EXPECT_TRUE(told.contains(QString::fromStdString(s.filePath))) << told.toStdString();
        EXPECT_TRUE(told.contains(QString::fromUtf8(c.reason))) << told.toStdString();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(ReadFile(rig.iniPath), before);
        // The new values must not reach the settings before the file is written: a failed save
        // leaves memory and file agreeing on the old ones.
        EXPECT_EQ(s.fileFlags[2].load(), 0);
        EXPECT_EQ(s.lineLimit.load(), 20);
        EXPECT_EQ(*s.logPath.Get(), "old.log");
        EXPECT_TRUE(Box(dialog, control::kTalkFile)->isChecked());
        EXPECT_EQ(Edit(dialog, control::kLineLimit)->text(), "5");
        EXPECT_EQ(Edit(dialog, control::kLogPath)->text(), "new.log");

        // Mended (the directory writable again, the folder gone), the same OK saves.
        if (!c.readOnlyDirectory) std::filesystem::remove(s.filePath);
        Press(dialog, control::kOk);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(s.fileFlags[2].load(), 1);
        EXPECT_EQ(s.lineLimit.load(), 5);
        EXPECT_EQ(*s.logPath.Get(), "new.log");
        // Read from s.filePath, because in the second case that is not rig.iniPath but a new file
        // where the folder was.
        EXPECT_EQ(ProfileReadInt(s.filePath, "Option", "LineLimit", 999), 5);
    }
}
