#include "chat/chat_actions.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "chat/form_fields.h"
#include "chat/html_escape.h"
#include "chat/message_ring.h"
#include "chat/participants.h"
#include "chat/room.h"
#include "chat/templates.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "eventlog/log_text.h"
#include "platform/format.h"

namespace {

// "[入室] %s (%s) by %s" and "[入室] %s (%s)" in code page 932.
constexpr const char* kEntryWithAgent = "[\x93\xFC\x8E\xBA] %s (%s) by %s";
constexpr const char* kEntryWithoutAgent = "[\x93\xFC\x8E\xBA] %s (%s)";
constexpr const char* kTalkMessage = "%s : %s %s";
// With LogTimeStamp: the poster's address after the name, as an Entry record has it.
constexpr const char* kTalkMessageWithAddress = "%s (%s) : %s %s";

// A browser's value as a line shows it (escaped for a ring line, as log text for a
// record), and shortened when the whole line would pass 1023 bytes, so that the cut
// falls in a value and never in the format's own text.
struct LineValue {
    // Writes `raw` converted into `out`, at most outSize - 1 bytes, whole characters only.
    using Convert = std::size_t (*)(std::string_view raw, char* out, std::size_t outSize);

    // The last `whole` bytes (a name's trip) stay whole and unconverted as the rest gives
    // way; a limit below them leaves nothing.
    LineValue(const char* value, Convert how, std::size_t whole = 0)
        : raw(value, strnlen(value, kFormatBufferSize)), convert(how), kept(whole) {
        Shorten(kFormatBufferSize - 1);
    }
    void Shorten(std::size_t limit) {
        if (kept == 0 || kept > raw.size()) {
            length = convert(raw, text, limit + 1);
        } else if (limit < kept) {
            length = 0;
            text[0] = '\0';
        } else {
            length = convert(raw.substr(0, raw.size() - kept), text, limit - kept + 1);
            std::memcpy(text + length, raw.data() + raw.size() - kept, kept);
            length += kept;
            text[length] = '\0';
        }
    }

    // No conversion can use more than the first 1024 bytes (one past the limit tells
    // whether the character at the limit is whole).
    std::string_view raw;
    Convert convert;
    std::size_t kept;
    char text[kFormatBufferSize];
    std::size_t length = 0;
};

// An escaped value of a ring line.
struct RingValue : LineValue {
    explicit RingValue(const char* value, std::size_t whole = 0)
        : LineValue(value, HtmlEscapeInto, whole) {}
};

// A value of an event-log record.
struct RecordValue : LineValue {
    explicit RecordValue(const char* value, std::size_t whole = 0)
        : LineValue(value, LogTextInto, whole) {}
};

// Formats the line; when it would not fit, shortens the values in the order given,
// each to the longest conversion with which the line fits (or to nothing, and on to the
// next). A longer value never makes a line shorter, so the longest is found by halving.
// Only a format whose own text passes the limit is still cut, after a whole character.
void FormatShortened(char (&line)[kFormatBufferSize], const char* format,
                     std::span<const FormatArg> args,
                     std::initializer_list<LineValue*> shortenFirst) {
    if (!FormatInto(line, format, args).cut) return;
    for (LineValue* value : shortenFirst) {
        std::size_t tooLong = value->length;
        value->Shorten(0);
        if (FormatInto(line, format, args).cut) continue;
        std::size_t fits = 0;
        while (tooLong - fits > 1) {
            const std::size_t middle = fits + (tooLong - fits) / 2;
            value->Shorten(middle);
            if (FormatInto(line, format, args).cut) tooLong = middle;
            else fits = middle;
        }
        value->Shorten(fits);
        FormatInto(line, format, args);
        return;
    }
}

// Logs a record built like a ring line: the browser's values give way first, so the
// address, the time stamp and the format's own text are always whole.
void LogRecord(Room& room, LogKind kind, const char* format, std::span<const FormatArg> args,
               std::initializer_list<LineValue*> shortenFirst) {
    char record[kFormatBufferSize];
    FormatShortened(record, format, args, shortenFirst);
    LogEvent(*room.log, kind, "%s", {record});
}

}  // namespace

void TimeStamp(std::time_t when, char (&out)[80]) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr ||
        std::strftime(out, sizeof out, "(%m/%d %H:%M)", &local) == 0) {
        out[0] = '\0';
    }
}

TemplateId EnterRoom(Room& room, const Visitor& visitor, const FormFields& form) {
    if (IsEmpty(form.name)) return TemplateId::Entrance;

    RecordValue loggedName(form.name, form.tripBytes);
    // A User-Agent line with an empty value still counts as present. The timed record
    // names the agent as the participant list does, with one blank after "by".
    if (visitor.userAgent != nullptr) {
        const bool timed = room.settings->logTimeStamp.load() != 0;
        RecordValue loggedAgent(timed ? AgentOf(visitor.userAgent).data() : visitor.userAgent);
        const FormatArg args[] = {loggedName.text, visitor.address, loggedAgent.text};
        LogRecord(room, LogKind::Entry, kEntryWithAgent, args, {&loggedAgent, &loggedName});
    } else {
        const FormatArg args[] = {loggedName.text, visitor.address};
        LogRecord(room, LogKind::Entry, kEntryWithoutAgent, args, {&loggedName});
    }

    const std::time_t now = room.now();
    char stamp[80];
    TimeStamp(now, stamp);
    RingValue name(form.name, form.tripBytes);

    std::shared_ptr<const std::string> format = room.settings->entryMessage.Get();
    char line[kFormatBufferSize];
    const FormatArg args[] = {name.text, stamp};
    FormatShortened(line, format->c_str(), args, {&name});
    PushRingLine(*room.ring, line, {RingLineKind::Entry, form.name, visitor.address, now, {}});
    NoteParticipant(*room.participants, form.name, visitor.address, visitor.userAgent, now,
                    false);
    NoteRoomChanged(room);

    return TemplateId::Talk;
}

void PostLine(Room& room, const Visitor& visitor, const FormFields& form) {
    if (IsEmpty(form.name) || IsEmpty(form.msg)) return;

    const std::time_t now = room.now();
    char stamp[80];
    TimeStamp(now, stamp);
    RecordValue loggedName(form.name, form.tripBytes);
    RecordValue loggedMsg(form.msg);
    if (room.settings->logTimeStamp.load() != 0) {
        const FormatArg record[] = {loggedName.text, visitor.address, loggedMsg.text, stamp};
        LogRecord(room, LogKind::Talk, kTalkMessageWithAddress, record, {&loggedMsg, &loggedName});
    } else {
        const FormatArg record[] = {loggedName.text, loggedMsg.text, stamp};
        LogRecord(room, LogKind::Talk, kTalkMessage, record, {&loggedMsg, &loggedName});
    }

    RingValue name(form.name, form.tripBytes);
    RingValue msg(form.msg);
    char line[kFormatBufferSize];
    if (form.col != nullptr) {
        RingValue col(form.col);
        std::shared_ptr<const std::string> format = room.settings->colorMessage.Get();
        const FormatArg args[] = {col.text, name.text, msg.text, stamp};
        FormatShortened(line, format->c_str(), args, {&msg, &name, &col});
    } else {
        std::shared_ptr<const std::string> format = room.settings->noColorMessage.Get();
        const FormatArg args[] = {name.text, msg.text, stamp};
        FormatShortened(line, format->c_str(), args, {&msg, &name});
    }
    PushRingLine(*room.ring, line, {RingLineKind::Talk, form.name, visitor.address, now, form.msg});
    NoteParticipant(*room.participants, form.name, visitor.address, visitor.userAgent, now,
                    true);
    NoteRoomChanged(room);
}
