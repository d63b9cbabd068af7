#include "program/program_lifecycle.h"

#include <unistd.h>

#include "chat/templates.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "http/server.h"
#include "platform/codepage.h"
#include "platform/control_thread.h"
#include "platform/error_text.h"
#include "platform/format.h"
#include "platform/socket_library.h"

namespace {

// "通信ライブラリ: %s" in code page 932.
constexpr const char* kSocketLibraryMessage =
    "\x92\xCA\x90M\x83\x89\x83" "C\x83u\x83\x89\x83\x8A: %s";
// "テンプレートを読み込めません: %s: %s" in code page 932: a template file, the reason.
constexpr const char* kTemplateUnreadMessage =
    "\x83" "e\x83\x93\x83v\x83\x8C\x81[\x83g\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1: %s: %s";
// "設定ファイルを読み込めません: %s: %s (今の設定のままです)": the file, the reason.
constexpr const char* kSettingsUnreadMessage =
    "\x90\xDD\x92\xE8\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1: "
    "%s: %s (\x8D\xA1\x82\xCC\x90\xDD\x92\xE8\x82\xCC\x82\xDC\x82\xDC\x82\xC5\x82\xB7)";
// "設定ファイルが書き換えの途中です: %s (今の設定のままです)": the file.
constexpr const char* kSettingsChangingMessage =
    "\x90\xDD\x92\xE8\x83t\x83@\x83" "C\x83\x8B\x82\xAA\x8F\x91\x82\xAB\x8A\xB7\x82\xA6\x82\xCC"
    "\x93r\x92\x86\x82\xC5\x82\xB7: %s (\x8D\xA1\x82\xCC\x90\xDD\x92\xE8\x82\xCC\x82\xDC\x82\xDC\x82\xC5\x82\xB7)";
// "設定ファイルに [Server] がありません: %s (今の設定のままです)": the file.
constexpr const char* kServerSectionGoneMessage =
    "\x90\xDD\x92\xE8\x83t\x83@\x83" "C\x83\x8B\x82\xC9 [Server] \x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1: "
    "%s (\x8D\xA1\x82\xCC\x90\xDD\x92\xE8\x82\xCC\x82\xDC\x82\xDC\x82\xC5\x82\xB7)";

}  // namespace

TemplateLoads LoadProgram(Settings& settings, TemplateStore& templates) {
    AssertControlThread();
    const ProfileFile file = ReadSettingsFile(settings);
    const TemplateLoads loads = LoadTemplates(templates, file);
    LoadOptionSettings(settings, file);
    return loads;
}

void AnnounceSocketLibrary(EventLog& log) {
    LogEvent(log, LogKind::System, kSocketLibraryMessage, {SocketLibraryDescription()});
}

void ReportUnreadTemplates(EventLog& log, const TemplateLoads& loads) {
    // Without its file a page is the bare header: the operator hears of it once, here.
    for (const TemplateLoad& load : loads) {
        if (load.error != 0) LogEvent(log, LogKind::System, "%s", {TemplateUnreadRecord(load).c_str()});
    }
}

std::string TemplateUnreadRecord(const TemplateLoad& load) {
    const std::string reason = ErrorText(load.error);
    // A name written by hand in UTF-8 is named in code page 932, as every record is.
    const std::string file = HeldTextForRecord(load.fileName);
    return FormattedString(kTemplateUnreadMessage, {file.c_str(), reason.c_str()});
}

void ReportSettingsRead(EventLog& log, const SettingsRead& read) {
    if (!read) LogEvent(log, LogKind::System, "%s", {SettingsReadRecord(read).c_str()});
}

std::string SettingsReadRecord(const SettingsRead& read) {
    switch (read.kept) {
    case SettingsRead::Kept::Unreadable:
        return FormattedString(kSettingsUnreadMessage, {read.file.c_str(), read.reason.c_str()});
    case SettingsRead::Kept::StillChanging:
        return FormattedString(kSettingsChangingMessage, {read.file.c_str()});
    case SettingsRead::Kept::ServerSectionGone:
        return FormattedString(kServerSectionGoneMessage, {read.file.c_str()});
    case SettingsRead::Kept::Nothing:
        break;
    }
    return {};
}

bool StopAndRelease(Server& server, TemplateStore& templates, int graceMilliseconds) {
    AssertControlThread();
    StopServer(server);
    if (!WaitForWorkers(server, graceMilliseconds)) return false;
    FreeTemplates(templates);
    return true;
}

int LeaveProgram(bool workersEnded, int status) {
    if (!workersEnded) _exit(status);
    return status;
}
