#include "chat/chat_actions.h"

#include <cstring>
#include <memory>
#include <string>

#include "chat/html_escape.h"
#include "chat/message_ring.h"
#include "chat/request.h"
#include "chat/room.h"
#include "chat/templates.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "platform/format.h"

namespace {

// "[入室] %s (%s) by %s" and "[入室] %s (%s)" in code page 932.
constexpr const char* kEntryWithAgent = "[\x93\xFC\x8E\xBA] %s (%s) by %s";
constexpr const char* kEntryWithoutAgent = "[\x93\xFC\x8E\xBA] %s (%s)";
constexpr const char* kTalkMessage = "%s : %s %s";

// Escaped form values are cut where the 1023-byte formatter would cut them anyway.
using EscapedText = char[kFormatBufferSize];

void Escape(const char* value, EscapedText& out) {
    HtmlEscapeInto(std::string_view(value, std::strlen(value)), out, sizeof out);
}

bool IsEmpty(const char* value) { return value == nullptr || value[0] == '\0'; }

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
        RenderPage(connection, *room.ring, TemplateText(*room.templates, TemplateId::Entrance),
                   form);
        return;
    }

    // A User-Agent line with an empty value still counts as present.
    if (request.userAgent != nullptr) {
        LogEvent(*room.log, LogKind::Entry, kEntryWithAgent,
                 {form.name, request.peerAddress, request.userAgent});
    } else {
        LogEvent(*room.log, LogKind::Entry, kEntryWithoutAgent, {form.name, request.peerAddress});
    }

    char stamp[80];
    TimeStamp(room.now(), stamp);
    EscapedText name;
    Escape(form.name, name);

    std::shared_ptr<const std::string> format = room.settings->entryMessage.Get();
    char line[kFormatBufferSize];
    FormatText(line, format->c_str(), {name, stamp});
    PushMessage(*room.ring, line);

    RenderPage(connection, *room.ring, TemplateText(*room.templates, TemplateId::Talk), form);
}

void PostLine(Room& room, const FormFields& form) {
    if (IsEmpty(form.name) || IsEmpty(form.msg)) return;

    char stamp[80];
    TimeStamp(room.now(), stamp);
    LogEvent(*room.log, LogKind::Talk, kTalkMessage, {form.name, form.msg, stamp});

    EscapedText name;
    EscapedText msg;
    Escape(form.name, name);
    Escape(form.msg, msg);

    char line[kFormatBufferSize];
    if (form.col != nullptr) {
        EscapedText col;
        Escape(form.col, col);
        std::shared_ptr<const std::string> format = room.settings->colorMessage.Get();
        FormatText(line, format->c_str(), {col, name, msg, stamp});
    } else {
        std::shared_ptr<const std::string> format = room.settings->noColorMessage.Get();
        FormatText(line, format->c_str(), {name, msg, stamp});
    }
    PushMessage(*room.ring, line);
}
