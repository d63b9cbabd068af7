// The texts the participant list shows for a ring line and for a participant, one per
// column, converted from the room's Shift_JIS bytes to Unicode here, at the screen.
// Times are local, as the log records give them. Pure functions, window thread or any.
#pragma once

#include <QString>
#include <QStringList>
#include <ctime>

struct ParticipantInfo;
struct RingLineInfo;

// 時刻, 種類 (入室 or 発言), 名前, アドレス, 発言: the text is the decoded Msg as plain text,
// its line breaks and tabs shown as spaces; an entry line has none.
QStringList RingLineColumns(const RingLineInfo& line);

// 名前, アドレス, User-Agent (without the blanks around it), 最初, 最後, 発言数.
QStringList ParticipantColumns(const ParticipantInfo& participant);

// "HH:MM:SS", or with `withDate` "MM/DD HH:MM:SS"; "" for time 0 (a line pushed without
// its facts).
QString ShownTime(std::time_t when, bool withDate);
