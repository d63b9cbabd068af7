#include "console/participants_window.h"

#include <QAction>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <utility>

#include "chat/message_ring.h"
#include "chat/moderation.h"
#include "chat/participants.h"
#include "chat/refusals.h"
#include "chat/room.h"
#include "console/focused_button.h"
#include "console/keyed_tree.h"
#include "console/room_rows.h"
#include "platform/address_prefix.h"
#include "platform/codepage.h"

namespace {

constexpr int kWidth = 560;
constexpr int kHeight = 560;
constexpr const char* kActor = "window";

QPushButton* MakeButton(QWidget* parent, const QString& text, const char* objectName) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAutoDefault(false);
    // Cuts the access key off the spoken name: "行を削除(&D)" becomes "行を削除". A text without "(&"
    // stays whole, because left() with -1 returns the full string.
    button->setAccessibleName(text.left(text.indexOf(QStringLiteral("(&"))));
    return button;
}

// The buddy is what the label's access key focuses, so Alt+M in "発言一覧(&M)" goes to the lines list.
QLabel* MakeLabel(QWidget* parent, const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

// Build has to come before Refresh, which writes into the lists and buttons it creates. The timer
// is only prepared here; showEvent starts it. Qt::Window gives the widget a window of its own
// although `owner` is its parent and deletes it.
ParticipantsWindow::ParticipantsWindow(Room& room, QWidget* owner)
    : QWidget(owner, Qt::Window), room_(room) {
    setObjectName(QStringLiteral("Kestavor_ParticipantsWindow"));
    setWindowTitle(QStringLiteral(u"参加者リスト"));
    Build();
    resize(kWidth, kHeight);
    poll_ = new QTimer(this);
    poll_->setInterval(kPollMilliseconds);
    connect(poll_, &QTimer::timeout, this, &ParticipantsWindow::Refresh);
    Refresh();
}

ParticipantsWindow::~ParticipantsWindow() {
    if (running_ != nullptr) running_->waitForFinished();
}

void ParticipantsWindow::Build() {
    MakeLists();
    QPushButton* close = MakeButtons();
    LayOut(*close);
    ConnectActions(*close);
    AddContextMenus();
}

void ParticipantsWindow::MakeLists() {
    lines_ = MakeTree(this,
                      {QStringLiteral(u"時刻"), QStringLiteral(u"種類"), QStringLiteral(u"名前"),
                       QStringLiteral(u"アドレス"), QStringLiteral(u"発言")},
                      {QStringLiteral("00:00:00"), QStringLiteral(u"入室"), QStringLiteral(u"名前名前名前"),
                       QStringLiteral("203.0.113.255")},
                      QStringLiteral(u"発言一覧"));
    lines_->setObjectName(QStringLiteral("lines"));
    participants_ = MakeTree(
        this,
        {QStringLiteral(u"名前"), QStringLiteral(u"アドレス"), QStringLiteral("User-Agent"),
         QStringLiteral(u"最初"), QStringLiteral(u"最後"), QStringLiteral(u"発言数")},
        {QStringLiteral(u"名前名前名前"), QStringLiteral("203.0.113.255"),
         QStringLiteral("Mozilla/5.0 (X11)"), QStringLiteral("00/00 00:00:00"),
         QStringLiteral("00/00 00:00:00")},
        QStringLiteral(u"参加者一覧"));
    participants_->setObjectName(QStringLiteral("participants"));
    refusals_ = new QListWidget(this);
    refusals_->setObjectName(QStringLiteral("refusals"));
    refusals_->setAccessibleName(QStringLiteral(u"拒否中のアドレス"));
    refusals_->setContextMenuPolicy(Qt::CustomContextMenu);
    refusals_->setFixedHeight(fontMetrics().lineSpacing() * 3 + 8);  // three rules in view
    typed_ = new QLineEdit(this);
    typed_->setObjectName(QStringLiteral("address"));
    typed_->setAccessibleName(QStringLiteral(u"拒否するアドレス — アドレスまたはアドレス/ビット数"));
    typed_->setPlaceholderText(QStringLiteral("203.0.113.0/24"));
    typed_->setMaxLength(64);
}

QPushButton* ParticipantsWindow::MakeButtons() {
    removeLine_ = MakeButton(this, QStringLiteral(u"行を削除(&D)"), "removeLine");
    removeLineAddress_ =
        MakeButton(this, QStringLiteral(u"このアドレスの行を削除(&A)"), "removeLineAddress");
    refuseLineAddress_ =
        MakeButton(this, QStringLiteral(u"このアドレスを拒否(&R)"), "refuseLineAddress");
    refuseRemoveLineAddress_ =
        MakeButton(this, QStringLiteral(u"拒否して発言を削除(&B)"), "refuseRemoveLineAddress");
    refuseRemoveLineAddress_->setAccessibleName(QStringLiteral(u"このアドレスを拒否して発言を削除"));
    removeParticipantLines_ = MakeButton(this, QStringLiteral(u"この参加者のアドレスの行を削除(&E)"),
                                         "removeParticipantLines");
    refuseParticipant_ =
        MakeButton(this, QStringLiteral(u"この参加者のアドレスを拒否(&U)"), "refuseParticipant");
    refuseRemoveParticipant_ =
        MakeButton(this, QStringLiteral(u"拒否して発言を削除(&G)"), "refuseRemoveParticipant");
    refuseRemoveParticipant_->setAccessibleName(
        QStringLiteral(u"この参加者のアドレスを拒否して発言を削除"));
    allow_ = MakeButton(this, QStringLiteral(u"許可(&K)"), "allow");
    refuseTyped_ = MakeButton(this, QStringLiteral(u"拒否(&N)"), "refuseTyped");
    return MakeButton(this, QStringLiteral(u"閉じる(&C)"), "close");
}

void ParticipantsWindow::LayOut(QPushButton& close) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MakeLabel(this, QStringLiteral(u"発言一覧(&M)"), lines_));
    layout->addWidget(lines_, 3);
    auto* lineButtons = new QHBoxLayout;
    lineButtons->addWidget(removeLine_);
    lineButtons->addWidget(removeLineAddress_);
    lineButtons->addWidget(refuseLineAddress_);
    lineButtons->addWidget(refuseRemoveLineAddress_);
    lineButtons->addStretch();
    layout->addLayout(lineButtons);
    layout->addWidget(MakeLabel(this, QStringLiteral(u"参加者一覧(&P)"), participants_));
    layout->addWidget(participants_, 2);
    auto* participantButtons = new QHBoxLayout;
    participantButtons->addWidget(removeParticipantLines_);
    participantButtons->addWidget(refuseParticipant_);
    participantButtons->addWidget(refuseRemoveParticipant_);
    participantButtons->addStretch();
    layout->addLayout(participantButtons);
    layout->addWidget(MakeLabel(this, QStringLiteral(u"拒否中のアドレス(&F)"), refusals_));
    auto* refusalRow = new QHBoxLayout;
    refusalRow->addWidget(refusals_, 1);
    refusalRow->addWidget(allow_, 0, Qt::AlignTop);
    layout->addLayout(refusalRow);
    auto* typedRow = new QHBoxLayout;
    typedRow->addWidget(MakeLabel(this, QStringLiteral(u"拒否するアドレス(&I)"), typed_));
    typedRow->addWidget(typed_, 1);
    typedRow->addWidget(refuseTyped_);
    layout->addLayout(typedRow);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(&close);
    layout->addLayout(closeRow);

    QWidget* order[] = {lines_,         removeLine_,       removeLineAddress_,
                        refuseLineAddress_, refuseRemoveLineAddress_, participants_,
                        removeParticipantLines_, refuseParticipant_, refuseRemoveParticipant_,
                        refusals_,      allow_,            typed_,
                        refuseTyped_,   &close};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

void ParticipantsWindow::ConnectActions(QPushButton& close) {
    // Delete on the lines list, and the same item in its context menu.
    removeLineAction_ = new QAction(QStringLiteral(u"行を削除(&D)"), lines_);
    removeLineAction_->setShortcut(QKeySequence::Delete);
    removeLineAction_->setShortcutContext(Qt::WidgetShortcut);
    lines_->addAction(removeLineAction_);
    connect(removeLineAction_, &QAction::triggered, this, &ParticipantsWindow::RemoveSelectedLine);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    connect(removeLine_, &QPushButton::clicked, this, &ParticipantsWindow::RemoveSelectedLine);
    connect(removeLineAddress_, &QPushButton::clicked, this,
            [this] { RemoveLinesOf(SelectedLineAddress()); });
    connect(refuseLineAddress_, &QPushButton::clicked, this,
            [this] { Refuse(SelectedLineAddress()); });
    connect(removeParticipantLines_, &QPushButton::clicked, this,
            [this] { RemoveLinesOf(SelectedParticipantAddress()); });
    connect(refuseParticipant_, &QPushButton::clicked, this,
            [this] { Refuse(SelectedParticipantAddress()); });
    connect(refuseRemoveLineAddress_, &QPushButton::clicked, this,
            [this] { RefuseAndRemove(SelectedLineAddress()); });
    connect(refuseRemoveParticipant_, &QPushButton::clicked, this,
            [this] { RefuseAndRemove(SelectedParticipantAddress()); });
    connect(allow_, &QPushButton::clicked, this, &ParticipantsWindow::AllowSelected);
    connect(refuseTyped_, &QPushButton::clicked, this, [this] {
        Refuse(typed_->text().trimmed(), true);
    });
    connect(typed_, &QLineEdit::returnPressed, refuseTyped_, &QPushButton::click);
    connect(typed_, &QLineEdit::textChanged, this, &ParticipantsWindow::UpdateButtons);
    connect(&close, &QPushButton::clicked, this, &QWidget::close);
    connect(lines_, &QTreeWidget::itemSelectionChanged, this, &ParticipantsWindow::UpdateButtons);
    connect(participants_, &QTreeWidget::itemSelectionChanged, this,
            &ParticipantsWindow::UpdateButtons);
    connect(refusals_, &QListWidget::itemSelectionChanged, this, &ParticipantsWindow::UpdateButtons);
}

void ParticipantsWindow::AddContextMenus() {
    // Each list's context menu holds its buttons' items, for the row the press selected;
    // the lines list's first is the Delete action itself, so the menu shows its key.
    auto menuOf = [this](QAbstractItemView* list, std::vector<QPushButton*> buttons) {
        connect(list, &QWidget::customContextMenuRequested, this,
                [this, list, buttons](const QPoint& at) {
                    QMenu menu(this);
                    for (QPushButton* button : buttons) {
                        if (button == removeLine_) {
                            menu.addAction(removeLineAction_);
                            continue;
                        }
                        QAction* item = menu.addAction(button->text());
                        item->setEnabled(button->isEnabled());
                        connect(item, &QAction::triggered, button, &QPushButton::click);
                    }
                    menu.exec(list->viewport()->mapToGlobal(at));
                });
    };
    menuOf(lines_, {removeLine_, removeLineAddress_, refuseLineAddress_, refuseRemoveLineAddress_});
    menuOf(participants_, {removeParticipantLines_, refuseParticipant_, refuseRemoveParticipant_});
    menuOf(refusals_, {allow_});
}

void ParticipantsWindow::Refresh() {
    // Each version is read before its list, so a change in between shows at the next look.
    const std::uint64_t ringVersion = RingVersion(*room_.ring);
    const std::uint64_t participantsVersion = ParticipantsVersion(*room_.participants);
    if (!filled_ || ringVersion != ringVersion_) {
        std::vector<KeyedRow> rows;
        for (const RingLineInfo& line : ListRingLines(*room_.ring))
            rows.push_back({RingLineColumns(line), QString::number(line.id),
                            QString::fromStdString(line.address)});
        Refill(*lines_, rows);
        ringVersion_ = ringVersion;
    }
    if (!filled_ || participantsVersion != participantsVersion_) {
        std::vector<KeyedRow> rows;
        for (const ParticipantInfo& participant : ListParticipants(*room_.participants)) {
            const QString address = QString::fromStdString(participant.address);
            // Name bytes as hex: any two different names stay two keys.
            const QString key = QString::fromLatin1(
                QByteArray::fromStdString(participant.name).toHex() + ' ' + address.toLatin1());
            rows.push_back({ParticipantColumns(participant), key, address});
        }
        Refill(*participants_, rows);
        participantsVersion_ = participantsVersion;
    }
    const std::uint64_t refusalsVersion = RefusalsVersion(*room_.refusals);
    if (!filled_ || refusalsVersion != refusalsVersion_) {
        refusedPrefixes_ = ListRefusalPrefixes(*room_.refusals);
        const QListWidgetItem* current = refusals_->currentItem();
        const QString keep = current && current->isSelected() ? current->text() : QString();
        const QSignalBlocker quiet(refusals_);
        refusals_->clear();
        for (const AddressPrefix& rule : refusedPrefixes_) {
            auto* item = new QListWidgetItem(QString::fromStdString(PrefixText(rule)), refusals_);
            if (item->text() == keep) refusals_->setCurrentItem(item);
        }
        refusalsVersion_ = refusalsVersion;
    }
    filled_ = true;
    UpdateButtons();
}

void ParticipantsWindow::UpdateButtons() {
    // While an action runs, nothing more is asked: each would act on what it is changing.
    const bool idle = running_ == nullptr;
    const bool line = idle && !lines_->selectedItems().isEmpty();
    const QString lineAddress = idle ? SelectedLineAddress() : QString();
    const QString participantAddress = idle ? SelectedParticipantAddress() : QString();
    removeLine_->setEnabled(line);
    removeLineAction_->setEnabled(line);
    removeLineAddress_->setEnabled(!lineAddress.isEmpty());
    const bool lineRefusable = !lineAddress.isEmpty() && !IsRefused(lineAddress);
    refuseLineAddress_->setEnabled(lineRefusable);
    refuseRemoveLineAddress_->setEnabled(lineRefusable);
    removeParticipantLines_->setEnabled(!participantAddress.isEmpty());
    const bool participantRefusable =
        !participantAddress.isEmpty() && !IsRefused(participantAddress);
    refuseParticipant_->setEnabled(participantRefusable);
    refuseRemoveParticipant_->setEnabled(participantRefusable);
    allow_->setEnabled(idle && !refusals_->selectedItems().isEmpty());
    // A rule typed as one in force would only be told it is there already.
    const QString typed = typed_->text().trimmed();
    AddressPrefix typedRule;
    const bool inForce =
        ParseAddressPrefix(typed.toStdString(), typedRule) &&
        std::any_of(refusedPrefixes_.begin(), refusedPrefixes_.end(),
                    [&](const AddressPrefix& rule) { return SamePrefix(rule, typedRule); });
    refuseTyped_->setEnabled(idle && !typed.isEmpty() && !inForce);
}

bool ParticipantsWindow::IsRefused(const QString& address) const {
    const std::string text = address.toStdString();
    return std::any_of(refusedPrefixes_.begin(), refusedPrefixes_.end(),
                       [&](const AddressPrefix& rule) { return PrefixContains(rule, text.c_str()); });
}

QString ParticipantsWindow::SelectedLineAddress() const {
    const QList<QTreeWidgetItem*> selected = lines_->selectedItems();
    return selected.isEmpty() ? QString() : AddressOf(*selected[0]);
}

QString ParticipantsWindow::SelectedParticipantAddress() const {
    const QList<QTreeWidgetItem*> selected = participants_->selectedItems();
    return selected.isEmpty() ? QString() : AddressOf(*selected[0]);
}

void ParticipantsWindow::RunAction(std::function<ModerationResult()> action,
                                   std::function<void(const ModerationResult&)> done) {
    if (running_ != nullptr) return;
    auto* watcher = new QFutureWatcher<ModerationResult>(this);
    running_ = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, done = std::move(done)] {
        const ModerationResult result = watcher->result();
        watcher->deleteLater();
        running_ = nullptr;
        done(result);  // its Refresh brings the buttons back
    });
    watcher->setFuture(QtConcurrent::run([action = std::move(action)]() -> ModerationResult {
        try {
            return action();
        } catch (const std::exception& error) {  // out of memory: nothing is known done
            return {false, error.what()};
        }
    }));
    UpdateButtons();
}

void ParticipantsWindow::RemoveSelectedLine() {
    const QList<QTreeWidgetItem*> selected = lines_->selectedItems();
    if (selected.isEmpty() || running_ != nullptr) return;
    const std::uint64_t id = KeyOf(*selected[0]).toULongLong();
    const int row = SelectedLineRow();
    Room& room = room_;
    RunAction([&room, id] { return RemoveLine(room, id, kActor); },
              [this, row](const ModerationResult& result) {
                  SelectLineAfterRemoval(row);
                  Tell(result, QStringLiteral(u"行を削除できませんでした。"),
                       QStringLiteral(u"行を削除しました。"));
              });
}

int ParticipantsWindow::SelectedLineRow() const {
    const QList<QTreeWidgetItem*> selected = lines_->selectedItems();
    return selected.isEmpty() ? -1 : lines_->indexOfTopLevelItem(selected[0]);
}

void ParticipantsWindow::SelectLineAfterRemoval(int row) {
    Refresh();
    if (lines_->selectedItems().isEmpty()) SelectRowAt(*lines_, row);
}

void ParticipantsWindow::RemoveLinesOf(const QString& address) {
    if (address.isEmpty()) return;
    const std::string text = Utf8ToCp932(address.toStdString());
    const int row = SelectedLineRow();
    Room& room = room_;
    RunAction([&room, text] { return RemoveLinesFrom(room, text.c_str(), kActor); },
              [this, row, address](const ModerationResult& result) {
                  SelectLineAfterRemoval(row);
                  Tell(result, QStringLiteral(u"%1 の行を削除できませんでした。").arg(address),
                       QStringLiteral(u"%1 の行を削除しました。").arg(address));
              });
}

void ParticipantsWindow::Refuse(const QString& address, bool typed) {
    if (address.isEmpty()) return;
    const std::string text = Utf8ToCp932(address.toStdString());
    Room& room = room_;
    RunAction([&room, text] { return RefuseAddress(room, text.c_str(), kActor); },
              [this, address, typed](const ModerationResult& result) {
                  // What was typed meanwhile is the operator's next rule: it stays.
                  if (typed && result.done && typed_->text().trimmed() == address) typed_->clear();
                  Tell(result, QStringLiteral(u"%1 を拒否できませんでした。").arg(address),
                       QStringLiteral(u"%1 を拒否しました。").arg(address));
              });
}

void ParticipantsWindow::RefuseAndRemove(const QString& address) {
    if (address.isEmpty()) return;
    const std::string text = Utf8ToCp932(address.toStdString());
    const int row = SelectedLineRow();
    Room& room = room_;
    RunAction(
        [&room, text] {
            const ModerationResult refused = RefuseAddress(room, text.c_str(), kActor);
            // Not refused, its lines stay: removing them alone is the other button.
            // Removing is not done only when the address has no lines, which is what
            // was asked.
            if (refused.done) RemoveLinesFrom(room, text.c_str(), kActor);
            return refused;
        },
        [this, row, address](const ModerationResult& refused) {
            if (refused.done) SelectLineAfterRemoval(row);
            Tell(refused, QStringLiteral(u"%1 を拒否できませんでした。").arg(address),
                 QStringLiteral(u"%1 を拒否しました。").arg(address));
        });
}

void ParticipantsWindow::AllowSelected() {
    const QList<QListWidgetItem*> selected = refusals_->selectedItems();
    if (selected.isEmpty()) return;
    const QString rule = selected[0]->text();
    const std::string text = rule.toStdString();
    Room& room = room_;
    RunAction([&room, text] { return AllowAddress(room, text.c_str(), kActor); },
              [this, rule](const ModerationResult& result) {
                  Tell(result, QStringLiteral(u"%1 の拒否を解除できませんでした。").arg(rule),
                       QStringLiteral(u"%1 の拒否を解除しました。").arg(rule));
              });
}

void ParticipantsWindow::Tell(const ModerationResult& result, const QString& failed,
                              const QString& done) {
    Refresh();  // what was done shows before anything is said of it
    // Silent only for done without a reason. Done with a reason shows the `done` text, and not
    // done shows the `failed` text even if the reason is empty.
    if (result.done && result.reason.empty()) return;
    const QString reason = QString::fromStdString(Cp932ToUtf8(result.reason));
    QMessageBox::warning(this, windowTitle(),
                         (result.done ? done : failed) + QStringLiteral("\n") + reason);
}

void ParticipantsWindow::showEvent(QShowEvent* event) {
    // Brings the lists up to date before the first tick, which comes only after a full interval;
    // nothing was polled while the window was hidden.
    Refresh();
    poll_->start();
    QWidget::showEvent(event);
}

void ParticipantsWindow::hideEvent(QHideEvent* event) {
    // The last shown versions are kept, so the next showing refills just what changed in the
    // meantime.
    poll_->stop();
    QWidget::hideEvent(event);
}

void ParticipantsWindow::keyPressEvent(QKeyEvent* event) {
    // A true result means the key has been dealt with; other keys go on to the default handling.
    if (PressFocusedButton(*this, *event)) return;
    QWidget::keyPressEvent(event);
}

ParticipantsWindow& ShowParticipantsWindow(QWidget& owner, Room& room) {
    // Looks among the owner's direct children, so there is one window per owner. `room` counts
    // only when the window is made; a later call shows the existing window over the room it was
    // built with.
    auto* window = owner.findChild<ParticipantsWindow*>(QString(), Qt::FindDirectChildrenOnly);
    if (window == nullptr) {
        window = new ParticipantsWindow(room, &owner);
        // Beside the owner, to its right, or to its left where the screen ends.
        const QRect frame = owner.frameGeometry();
        // QRect::right() is the last pixel inside, hence the + 1: a frame from 100 with width 800
        // ends at 899, and the window starts at 900.
        QPoint at(frame.right() + 1, frame.top());
        if (const QScreen* screen = owner.screen()) {
            const QRect area = screen->availableGeometry();
            // On a screen 1920 wide with the owner's frame from 700 to 1499, 1500 + 560 exceeds
            // 1920, so x becomes 700 - 560 = 140. If the left side is too narrow as well, the
            // window starts at the screen's left edge and overlaps the owner.
            if (at.x() + window->width() > area.right() + 1)
                at.setX(std::max(area.left(), frame.left() - window->width()));
            // Keeps the clamp's bounds in order, which std::clamp requires: on an area 500 high
            // from 0, 500 - 560 gives -60, so the limit becomes 0 and the window starts at the
            // top.
            const int lowest = std::max(area.top(), area.bottom() + 1 - window->height());
            at.setY(std::clamp(at.y(), area.top(), lowest));
        }
        // Done just on creation, so a window the operator has moved stays where it was put.
        window->move(at);
    }
    // show() brings back a closed window; raise and activate matter when it is already open behind
    // another.
    window->show();
    window->raise();
    window->activateWindow();
    return *window;
}
