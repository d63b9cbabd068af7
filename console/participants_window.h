// The operator's window "参加者リスト", beside the main one and not modal: the room's
// lines (newest first), the participants seen in this run and the refused addresses,
// with the actions on them (remove a line or every line of an address, refuse an
// address or prefix, both at once, allow it again), each by button, context menu or key;
// a refuse button is grayed for an address a rule already covers; after a removal the
// next row is selected; a result
// that is not done, or done with a reason, is said in a message box. While shown, the
// lists follow the room by polling its versions, keeping the selection and the scroll
// position. Window thread only; the room is read and changed only through its own
// locked functions. An action (which may write and sync the refusal file) runs on a
// pool thread, one at a time, its buttons gray until its result is back on this thread.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "chat/moderation.h"
#include "platform/address_prefix.h"

class QAction;
class QKeyEvent;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class QTreeWidget;
template <typename T>
class QFutureWatcher;
struct Room;

class ParticipantsWindow : public QWidget {
    Q_OBJECT

public:
    // How often the lists look for changes while shown.
    static constexpr int kPollMilliseconds = 250;

    // Builds the window over `room`, which must outlive it; `owner` (the main window)
    // owns it and places it beside itself when it is shown by ShowParticipantsWindow.
    explicit ParticipantsWindow(Room& room, QWidget* owner = nullptr);
    // Waits for an action under way, which works on the room.
    ~ParticipantsWindow() override;

    // Brings the lists up to the room now (the timer does so while shown).
    void Refresh();

    QTreeWidget* Lines() const { return lines_; }
    QTreeWidget* ParticipantList() const { return participants_; }
    QListWidget* Refusals() const { return refusals_; }
    // Whether an action is under way (the action buttons gray till its result is back).
    bool ActionRunning() const { return running_ != nullptr; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Return and Enter press the focused button, as in the options dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Build();
    // The parts Build makes, in its order: the lists and the address box; the buttons
    // (it returns 閉じる); the layout and the tab order; the buttons', keys' and
    // selections' connections; the lists' context menus.
    void MakeLists();
    QPushButton* MakeButtons();
    void LayOut(QPushButton& close);
    void ConnectActions(QPushButton& close);
    void AddContextMenus();
    void UpdateButtons();
    // Runs `action` off the window thread, unless one is under way already, and then
    // `done` here with its result.
    void RunAction(std::function<ModerationResult()> action,
                   std::function<void(const ModerationResult&)> done);
    void RemoveSelectedLine();
    void RemoveLinesOf(const QString& address);
    // Refuses the address; once done, empties the box when `typed` and it still holds it.
    void Refuse(const QString& address, bool typed = false);
    // Refuses the address and, once it is refused, removes its lines.
    void RefuseAndRemove(const QString& address);
    // Whether a rule in force covers `address`, as the refuse buttons are grayed.
    bool IsRefused(const QString& address) const;
    void AllowSelected();
    // Says a result that is not done, or is done with a reason, in a message box:
    // `failed` or `done` first, then the reason.
    void Tell(const ModerationResult& result, const QString& failed, const QString& done);
    QString SelectedLineAddress() const;
    int SelectedLineRow() const;  // -1 when none
    // After a removal: the lines as the room has them, and when the selected line went,
    // the one now in its row (the next one) selected, or the last.
    void SelectLineAfterRemoval(int row);
    QString SelectedParticipantAddress() const;

    Room& room_;
    QTreeWidget* lines_ = nullptr;
    QTreeWidget* participants_ = nullptr;
    QListWidget* refusals_ = nullptr;
    QLineEdit* typed_ = nullptr;
    QPushButton* removeLine_ = nullptr;
    QPushButton* removeLineAddress_ = nullptr;
    QPushButton* refuseLineAddress_ = nullptr;
    QPushButton* refuseRemoveLineAddress_ = nullptr;
    QPushButton* removeParticipantLines_ = nullptr;
    QPushButton* refuseParticipant_ = nullptr;
    QPushButton* refuseRemoveParticipant_ = nullptr;
    QPushButton* allow_ = nullptr;
    QPushButton* refuseTyped_ = nullptr;
    QAction* removeLineAction_ = nullptr;  // Delete on the lines list
    QTimer* poll_ = nullptr;
    QFutureWatcher<ModerationResult>* running_ = nullptr;  // the action under way, if any
    std::uint64_t ringVersion_ = 0;
    std::uint64_t participantsVersion_ = 0;
    std::uint64_t refusalsVersion_ = 0;
    bool filled_ = false;  // the versions above have been shown once
    std::vector<AddressPrefix> refusedPrefixes_;  // the rules in force at the last refresh
};

// Shows the one window of `owner` over `room`, making it on first use beside `owner`,
// else raising it where it is.
ParticipantsWindow& ShowParticipantsWindow(QWidget& owner, Room& room);
