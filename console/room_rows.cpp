#include "console/room_rows.h"

#include <string_view>

#include "chat/message_ring.h"
#include "chat/participants.h"
#include "platform/screen_text.h"

namespace {

// One row holds one line of text: breaks and tabs would cut it or widen it unseen.
QString OneLine(std::string_view cp932) {
    QString text = QString::fromStdString(ScreenText(cp932));
    for (QChar& c : text)
        if (c == u'\r' || c == u'\n' || c == u'\t') c = u' ';
    return text;
}

}  // namespace

QString ShownTime(std::time_t when, bool withDate) {
    if (when == 0) return {};
    std::tm local{};
    char out[32];
    if (localtime_r(&when, &local) == nullptr ||
        std::strftime(out, sizeof out, withDate ? "%m/%d %H:%M:%S" : "%H:%M:%S", &local) == 0)
        return {};
    return QString::fromLatin1(out);
}

QStringList RingLineColumns(const RingLineInfo& line) {
    const bool entry = line.kind == RingLineKind::Entry;
    return {ShownTime(line.when, false),
            entry ? QStringLiteral(u"入室") : QStringLiteral(u"発言"),
            OneLine(line.name),
            QString::fromStdString(line.address),
            entry ? QString() : OneLine(line.text)};
}

QStringList ParticipantColumns(const ParticipantInfo& participant) {
    return {OneLine(participant.name),
            QString::fromStdString(participant.address),
            // Held as the header line had it after its colon, usually behind a space.
            OneLine(participant.userAgent),
            ShownTime(participant.firstSeen, true),
            ShownTime(participant.lastSeen, true),
            QString::number(participant.linesPosted)};
}
