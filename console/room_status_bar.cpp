#include "console/room_status_bar.h"

#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <string>

#include "chat/message_ring.h"
#include "chat/participants.h"
#include "chat/room.h"
#include "http/server.h"
#include "platform/screen_text.h"

namespace {

QLabel* AddLabel(RoomStatusBar& bar, const char* name, bool permanent) {
    auto* label = new QLabel(&bar);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);  // the address can be copied
    if (permanent) bar.addPermanentWidget(label);
    else bar.addWidget(label);
    return label;
}

}  // namespace

RoomStatusBar::RoomStatusBar(Server& server, QWidget* parent)
    : QStatusBar(parent), server_(server) {
    setObjectName(QStringLiteral("status"));
    setSizeGripEnabled(true);
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("startErrorIcon"));
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(side, side));
    icon_->hide();
    addWidget(icon_);
    state_ = AddLabel(*this, "state", false);
    address_ = AddLabel(*this, "address", false);
    participants_ = AddLabel(*this, "participants", true);
    lines_ = AddLabel(*this, "lines", true);
    poll_ = new QTimer(this);
    poll_->setInterval(kPollMilliseconds);
    connect(poll_, &QTimer::timeout, this, &RoomStatusBar::Refresh);
    poll_->start();
    ShowRunning(false);
}

void RoomStatusBar::ShowRunning(bool running) {
    running_ = running;
    if (running) failed_ = false;
    if (!failed_) {
        icon_->hide();
        state_->setStyleSheet(QString());
        state_->setToolTip(QString());
        state_->setText(running ? QStringLiteral(u"起動中") : QStringLiteral(u"停止中"));
    }
    Refresh();
}

void RoomStatusBar::ShowStartFailure(const std::string& reason, bool stillRunning) {
    failed_ = true;
    running_ = stillRunning;
    const QString why = QString::fromStdString(ScreenText(reason));
    icon_->show();
    // Red on the bar's own background: the log view's colours stay the kinds'.
    state_->setStyleSheet(QStringLiteral("QLabel { color: #c00000; font-weight: bold; }"));
    state_->setText(QStringLiteral(u"起動エラー: ") + why);
    state_->setToolTip(why);
    Refresh();
}

void RoomStatusBar::Refresh() {
    if (running_) {
        const std::string served = ServedAddress(server_);
        address_->setText(served.empty() ? QStringLiteral(":%1").arg(ServedPort(server_))
                                         : QString::fromStdString(served));
    } else {
        address_->clear();
    }
    Room& room = *server_.room;
    // Each version is read before its list, so a change in between shows at the next look.
    const std::uint64_t ringVersion = RingVersion(*room.ring);
    const std::uint64_t participantsVersion = ParticipantsVersion(*room.participants);
    if (!counted_ || ringVersion != ringVersion_) {
        lines_->setText(QStringLiteral(u"行 %1").arg(ListRingLines(*room.ring).size()));
        ringVersion_ = ringVersion;
    }
    if (!counted_ || participantsVersion != participantsVersion_) {
        participants_->setText(
            QStringLiteral(u"参加者 %1").arg(ListParticipants(*room.participants).size()));
        participantsVersion_ = participantsVersion;
    }
    counted_ = true;
}

QString RoomStatusBar::StateText() const { return state_->text(); }
QString RoomStatusBar::AddressText() const { return address_->text(); }
QString RoomStatusBar::ParticipantsText() const { return participants_->text(); }
QString RoomStatusBar::LinesText() const { return lines_->text(); }
