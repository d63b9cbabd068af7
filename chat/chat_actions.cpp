#include "chat/chat_actions.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "chat/html_escape.h"
#include "chat/message_ring.h"
#include "chat/request.h"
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

// A form value as a ring line shows it: escaped, and shortened when the whole line
// would pass 1023 bytes, so that the cut falls in a value and never in the format's
// own markup.
struct LineValue {
    explicit LineValue(const char* value) : raw(value, strnlen(value, kFormatBufferSize)) {
        Shorten(kFormatBufferSize - 1);
    }
    // At most `limit` bytes, whole references and whole characters only.
    void Shorten(std::size_t limit) { length = HtmlEscapeInto(raw, escaped, limit + 1); }

    // No escape can use more than the first 1024 bytes (one past the limit tells
    // whether the character at the limit is whole).
    std::string_view raw;
    char escaped[kFormatBufferSize];
    std::size_t length = 0;
};

// Formats the line; when it would not fit, shortens the values in the order given,
// each to the longest escape with which the line fits (or to nothing, and on to the
// next). A longer value never makes a line shorter, so the longest is found by halving.
// Only a format whose own text passes the limit is still cut, after a whole character.
void FormatRingLine(char (&line)[kFormatBufferSize], const char* format,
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

}  // namespace

void TimeStamp(std::time_t when, char (&out)[80]) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr ||
        std::strftime(out, sizeof out, "(%m/%d %H:%M)", &local) == 0) {
        out[0] = '\0';
    }
}

void EnterRoom(Room& room, int connection, const Request& request, const FormFields& form) {
    if (IsEmpty(form.name)) {
        RenderPage(connection, *room.ring, TemplatePieces(*room.templates, TemplateId::Entrance),
                   form);
        return;
    }

    char loggedName[kFormatBufferSize];
    ToLogText(form.name, loggedName);
    // A User-Agent line with an empty value still counts as present.
    if (request.userAgent != nullptr) {
        char loggedAgent[kFormatBufferSize];
        ToLogText(request.userAgent, loggedAgent);
        LogEvent(*room.log, LogKind::Entry, kEntryWithAgent,
                 {loggedName, request.peerAddress, loggedAgent});
    } else {
        LogEvent(*room.log, LogKind::Entry, kEntryWithoutAgent, {loggedName, request.peerAddress});
    }

    char stamp[80];
    TimeStamp(room.now(), stamp);
    LineValue name(form.name);

    std::shared_ptr<const std::string> format = room.settings->entryMessage.Get();
    char line[kFormatBufferSize];
    const FormatArg args[] = {name.escaped, stamp};
    FormatRingLine(line, format->c_str(), args, {&name});
    PushMessage(*room.ring, line);

    RenderPage(connection, *room.ring, TemplatePieces(*room.templates, TemplateId::Talk), form);
}

void PostLine(Room& room, const FormFields& form) {
    if (IsEmpty(form.name) || IsEmpty(form.msg)) return;

    char stamp[80];
    TimeStamp(room.now(), stamp);
    char loggedName[kFormatBufferSize];
    char loggedMsg[kFormatBufferSize];
    ToLogText(form.name, loggedName);
    ToLogText(form.msg, loggedMsg);
    LogEvent(*room.log, LogKind::Talk, kTalkMessage, {loggedName, loggedMsg, stamp});

    LineValue name(form.name);
    LineValue msg(form.msg);
    char line[kFormatBufferSize];
    if (form.col != nullptr) {
        LineValue col(form.col);
        std::shared_ptr<const std::string> format = room.settings->colorMessage.Get();
        const FormatArg args[] = {col.escaped, name.escaped, msg.escaped, stamp};
        FormatRingLine(line, format->c_str(), args, {&msg, &name, &col});
    } else {
        std::shared_ptr<const std::string> format = room.settings->noColorMessage.Get();
        const FormatArg args[] = {name.escaped, msg.escaped, stamp};
        FormatRingLine(line, format->c_str(), args, {&msg, &name});
    }
    PushMessage(*room.ring, line);
}
