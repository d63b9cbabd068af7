// The options dialog from the keyboard, the mouse and a screen reader: what the edit
// boxes refuse and how they say so, Return on the focused button, the check boxes' texts,
// the accessible names, and the tab order through every control.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolTip>
#include <functional>
#include <string>

#include "console/menu_commands.h"
#include "console/options_dialog.h"
#include "console_rig.h"
#include "dialog_controls.h"

// Characters are refused one by one and the rest of the typing goes on: in "1-2" the minus is
// dropped because it does not come first, the 2 after it is taken, and the box holds "12".
TEST(OptionsDialog, TheLineBoxTakesOnlyAMinusAndDigitsAndSaysSo) {
    struct Case {
        QString typed;
        QString shown;
    };
    const Case cases[] = {
        {"abc1234", "1234"},   {"-12", "-12"},   {"1-2", "12"},
        {"--5", "-5"},         {"+7", "7"},      {" 42", "42"},
        {"12e3", "123"},       {QStringLiteral(u"１２"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ConsoleRig rig;
        OptionsDialog dialog(rig.core->settings);
        dialog.show();
        QLineEdit* line = Edit(dialog, control::kLineLimit);
        // The box opens showing the current limit, so it is emptied to make the typed text all
        // that it holds.
        line->clear();
        // Qt keeps one tool tip for the whole application; one left showing by the case before
        // would pass for this one's.
        QToolTip::hideText();
        Type(line, c.typed);
        EXPECT_EQ(line->text(), c.shown);
        // A refused character is explained at the box.
        const bool refused = c.shown.size() < c.typed.size();
        // The box drops characters and never replaces them, so a result shorter than the typing
        // means a refusal: " 42" is three characters and shows two. The tip must be up exactly
        // then, and carry the box's own text.
        EXPECT_EQ(QToolTip::isVisible() && QToolTip::text() == line->toolTip(), refused);
        // With the check box off, OK stores 0 whatever the number is.
        Box(dialog, control::kAutoClear)->setChecked(true);
        Press(dialog, control::kOk);
        // toInt() gives 0 for an empty string, which is also what OK stores for an empty box, as
        // in the full-width case.
        EXPECT_EQ(rig.core->settings.lineLimit.load(), c.shown.toInt());
    }

    // A paste with a letter in it is refused whole.
    ConsoleRig rig;
    OptionsDialog dialog(rig.core->settings);
    QLineEdit* line = Edit(dialog, control::kLineLimit);
    line->setText("5");
    // After setText the cursor stands at the end, so this would make "50x10". insert() checks the
    // whole result and leaves the text alone if it does not pass; the digits below then make
    // "500".
    line->insert("0x10");
    EXPECT_EQ(line->text(), "5");
    line->insert("00");
    EXPECT_EQ(line->text(), "500");
    EXPECT_EQ(line->toolTip(), QStringLiteral(u"入力できるのは数字と先頭の「-」だけです"));
}

TEST(OptionsDialog, ThePathBoxSaysWhyItRefusesACharacter) {
    ConsoleRig rig;
    OptionsDialog dialog(rig.core->settings);
    dialog.show();
    QLineEdit* path = Edit(dialog, control::kLogPath);
    EXPECT_EQ(path->toolTip(), QStringLiteral(u"Shift_JIS で表せない文字は入力できません"));
    QToolTip::hideText();
    QTest::keyClicks(path, QString(300, 'a'));  // past the limit: no message, as at an edge
    EXPECT_FALSE(QToolTip::isVisible());
    // The box is full at 259 bytes, and the next characters would be stopped by the length.
    // Emptied, it can refuse them only for what they are.
    path->clear();
    Type(path, QStringLiteral(u"ログ"));
    EXPECT_FALSE(QToolTip::isVisible());
    // ログ takes four bytes in code page 932, so there is room left: this refusal is for the Hangul
    // character, and it is the one that brings up the tip.
    Type(path, QStringLiteral(u"한"));
    EXPECT_EQ(path->text(), QStringLiteral(u"ログ"));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), path->toolTip());
}

TEST(OptionsDialog, ReturnAndEnterPressTheFocusedButtonOnly) {
    enum class Then { Accepted, Rejected, StaysOpen };
    struct Case {
        int focused;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Then then;
    };
    const Case cases[] = {
        {control::kOk, Qt::Key_Return, Qt::NoModifier, Then::Accepted},
        {control::kOk, Qt::Key_Enter, Qt::KeypadModifier, Then::Accepted},
        {control::kCancel, Qt::Key_Return, Qt::NoModifier, Then::Rejected},
        {control::kCancel, Qt::Key_Enter, Qt::KeypadModifier, Then::Rejected},
        {control::kOk, Qt::Key_Return, Qt::ShiftModifier, Then::StaysOpen},
        {control::kTalkScreen, Qt::Key_Return, Qt::NoModifier, Then::StaysOpen},
        {control::kLineLimit, Qt::Key_Return, Qt::NoModifier, Then::StaysOpen},
        {control::kLogPath, Qt::Key_Enter, Qt::KeypadModifier, Then::StaysOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.focused) + " " + std::to_string(c.key));
        // The talk box for the screen starts checked, so a Return that toggled it would show
        // below. The file flag is not given and starts at 0.
        ConsoleRig rig("[Option]\r\nTalkLogD=1\r\n");
        const std::string before = ReadFile(rig.iniPath);
        OptionsDialog dialog(rig.core->settings);
        dialog.show();
        // setFocus() takes effect at once only in the active window.
        QApplication::setActiveWindow(&dialog);
        Press(dialog, control::kTalkFile);  // a change for OK to save
        dialog.Control(c.focused)->setFocus();
        // A key that the control does not use goes on to its parents and so reaches the dialog,
        // whose standard handling of Return would press a default button. The edit box rows count
        // on there being none.
        QTest::keyClick(dialog.Control(c.focused), c.key, c.modifiers);
        EXPECT_EQ(dialog.isVisible(), c.then == Then::StaysOpen);
        EXPECT_EQ(Box(dialog, control::kTalkScreen)->isChecked(), true);  // not toggled
        // The result of a dialog still open reads the same as Rejected, so it would tell nothing
        // here.
        if (c.then == Then::StaysOpen) continue;
        EXPECT_EQ(dialog.result(), c.then == Then::Accepted ? QDialog::Accepted : QDialog::Rejected);
        // Index 2 is the talk flag. The press above turned its box on, so OK takes it from 0 to 1
        // and Cancel leaves it at 0.
        EXPECT_EQ(rig.core->settings.fileFlags[2].load(), c.then == Then::Accepted ? 1 : 0);
        if (c.then == Then::Rejected) {
            EXPECT_EQ(ReadFile(rig.iniPath), before);
        }
    }
}

TEST(OptionsDialog, ClickingACheckBoxTextTogglesIt) {
    ConsoleRig rig;
    OptionsDialog dialog(rig.core->settings);
    dialog.show();
    for (int id : {104, 105, 106, 110, 107, 108, 109}) {
        SCOPED_TRACE(id);
        QCheckBox* box = Box(dialog, id);
        QStyleOptionButton option;
        // initFrom() copies the widget's state, rectangle and font metrics but not its text, which
        // the next line adds before the style is asked where the contents lie.
        option.initFrom(box);
        option.text = box->text();
        const QRect contents =
            box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        // The middle of the text, where nothing else may lie over it.
        const QPoint centre(contents.x() + box->fontMetrics().horizontalAdvance(box->text()) / 2,
                            contents.center().y());
        // Far enough from the left edge that the click is meant for the text and not for the
        // indicator in front of it.
        ASSERT_GT(centre.x(), 20);
        // childAt() returns the topmost child at a point given in the dialog's coordinates, hence
        // mapTo(). A label or frame lying over the text would be returned instead of the box.
        EXPECT_EQ(dialog.childAt(box->mapTo(&dialog, centre)), box);
        const bool was = box->isChecked();
        QTest::mouseClick(box, Qt::LeftButton, {}, centre);
        EXPECT_EQ(box->isChecked(), !was);
        // The second click checks the other direction, so both changes are seen whichever state
        // the box opened in.
        QTest::mouseClick(box, Qt::LeftButton, {}, centre);
        EXPECT_EQ(box->isChecked(), was);
    }
}

// The visible texts are not enough for a reader: 104 and 107 both show システム. The accessible name
// adds what the group means, display on the screen for one and recording to the file for the
// other.
TEST(OptionsDialog, EveryControlTellsAScreenReaderWhatItIs) {
    ConsoleRig rig;
    OptionsDialog dialog(rig.core->settings);
    dialog.show();
    struct Case {
        int id;
        QString name;
        QAccessible::Role role;
    };
    const Case cases[] = {
        {104, QStringLiteral(u"システム — 画面に表示"), QAccessible::CheckBox},
        {105, QStringLiteral(u"入退室 — 画面に表示"), QAccessible::CheckBox},
        {106, QStringLiteral(u"発言 — 画面に表示"), QAccessible::CheckBox},
        {110, QStringLiteral(u"自動クリア — 画面を行数で消去"), QAccessible::CheckBox},
        {112, QStringLiteral(u"行超過時 — 自動クリアする行数"), QAccessible::EditableText},
        {107, QStringLiteral(u"システム — ファイルに記録"), QAccessible::CheckBox},
        {108, QStringLiteral(u"入退室 — ファイルに記録"), QAccessible::CheckBox},
        {109, QStringLiteral(u"発言 — ファイルに記録"), QAccessible::CheckBox},
        {111, QStringLiteral(u"ファイル名 — ログファイルのパス"), QAccessible::EditableText},
        {1, "OK", QAccessible::Button},
        {2, QStringLiteral(u"キャンセル"), QAccessible::Button},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The interface belongs to Qt's accessibility cache, so the test does not delete it.
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(dialog.Control(c.id));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->text(QAccessible::Name), c.name);
        EXPECT_EQ(control->role(), c.role);
    }
    // The reader reaches every one of them from the dialog.
    std::function<int(QAccessibleInterface*)> count = [&](QAccessibleInterface* node) {
        int found = 0;
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            for (const Case& c : cases)
                if (child->object() == dialog.Control(c.id)) ++found;
            // Nine of the controls are children of the two group boxes, not of the dialog, so the
            // search has to go down through each child.
            found += count(child);
        }
        return found;
    };
    // One for each row of cases. A control left out of the accessible tree lowers the total, and
    // one reached by two ways raises it.
    EXPECT_EQ(count(QAccessible::queryAccessibleInterface(&dialog)), 11);
}

TEST(OptionsDialog, ControlsSitInTheirGroupsAndTabWalksThemInVisualOrder) {
    ConsoleRig rig;
    OptionsDialog dialog(rig.core->settings);
    EXPECT_EQ(dialog.size(), QSize(360, 240));
    // Equal minimum and maximum sizes are what makes the dialog impossible to resize.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());

    struct Control {
        int id;
        const char* type;
        QString group;  // empty: on the dialog itself
    };
    const QString screen = QStringLiteral(u"画面");
    const QString file = QStringLiteral(u"ファイル");
    const Control controls[] = {
        {104, "QCheckBox", screen}, {105, "QCheckBox", screen}, {106, "QCheckBox", screen},
        {110, "QCheckBox", screen}, {112, "QLineEdit", screen}, {107, "QCheckBox", file},
        {108, "QCheckBox", file},   {109, "QCheckBox", file},   {111, "QLineEdit", file},
        {1, "QPushButton", {}},     {2, "QPushButton", {}},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.id);
        QWidget* widget = dialog.Control(c.id);
        ASSERT_NE(widget, nullptr);
        // The rest of the test tells controls apart by these names: 104 gives "control104".
        EXPECT_EQ(widget->objectName(), QStringLiteral("control%1").arg(c.id));
        EXPECT_STREQ(widget->metaObject()->className(), c.type);
        // The cast gives null for a parent that is not a group box, so OK and Cancel compare as an
        // empty title.
        auto* group = qobject_cast<QGroupBox*>(widget->parentWidget());
        EXPECT_EQ(group ? group->title() : QString(), c.group);
        EXPECT_TRUE(widget->focusPolicy() & Qt::TabFocus);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            // A push button in a QDialog is autoDefault unless told otherwise, and Return in an
            // edit box would then press it. Both properties have to be off for Return to work on
            // the focused button alone.
            EXPECT_FALSE(button->isDefault());
            EXPECT_FALSE(button->autoDefault());
        }
    }
    EXPECT_EQ(qobject_cast<QPushButton*>(dialog.Control(1))->text(), "OK");
    EXPECT_EQ(qobject_cast<QPushButton*>(dialog.Control(2))->text(), QStringLiteral(u"キャンセル"));

    // A check box carries its own text; each edit box has a label whose mnemonic is its.
    auto texts = [&dialog](const QString& group) {
        QStringList found;
        for (QGroupBox* box : dialog.findChildren<QGroupBox*>())
            if (box->title() == group) {
                // Check boxes are collected before labels, so a group's label comes last in the
                // list wherever it stands among the children.
                for (QCheckBox* check : box->findChildren<QCheckBox*>()) found << check->text();
                for (QLabel* label : box->findChildren<QLabel*>())
                    found << label->text() + " > " + label->buddy()->objectName();
            }
        return found;
    };
    EXPECT_EQ(texts(screen),
              (QStringList{QStringLiteral(u"システム"), QStringLiteral(u"入退室"),
                           QStringLiteral(u"発言"), QStringLiteral(u"自動クリア"),
                           QStringLiteral(u"行超過時(&L) > control112")}));
    EXPECT_EQ(texts(file), (QStringList{QStringLiteral(u"システム"), QStringLiteral(u"入退室"),
                                        QStringLiteral(u"発言"),
                                        QStringLiteral(u"ファイル名(&F) > control111")}));

    // Tab walks every control, column by column, and comes round again.
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.Control(104)->setFocus();
    QStringList walked;
    // Eleven controls and one step more: the name is noted before Tab is pressed, so the twelfth
    // entry is the first control again.
    for (int step = 0; step < 12; ++step) {
        walked << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                               : QString("none"));
        // The key goes to whichever widget has the focus now, so each step starts where the last
        // one ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(walked, (QStringList{"control104", "control105", "control106", "control110",
                                   "control112", "control107", "control108", "control109",
                                   "control111", "control1", "control2", "control104"}));

    // Alt and a label's letter move to its edit box.
    QTest::keyClick(&dialog, Qt::Key_L, Qt::AltModifier);
    // The last Tab of the walk left the first control, so the focus was not here already. The
    // label's mnemonic passes it to the label's buddy.
    EXPECT_EQ(QApplication::focusWidget(), dialog.Control(control::kLineLimit));
    QTest::keyClick(&dialog, Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dialog.Control(control::kLogPath));
}
