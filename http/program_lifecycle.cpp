#include "http/program_lifecycle.h"

#include <unistd.h>

#include "chat/templates.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "http/server.h"
#include "platform/error_text.h"
#include "platform/socket_io.h"

namespace {

// "通信ライブラリ: %s" in code page 932.
constexpr const char* kSocketLibraryMessage =
    "\x92\xCA\x90M\x83\x89\x83" "C\x83u\x83\x89\x83\x8A: %s";
// "テンプレートを読み込めません: %s: %s" in code page 932: a template file, the reason.
constexpr const char* kTemplateUnreadMessage =
    "\x83" "e\x83\x93\x83v\x83\x8C\x81[\x83g\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1: %s: %s";

}  // namespace

TemplateLoads LoadProgram(Settings& settings, TemplateStore& templates) {
    const TemplateLoads loads = LoadTemplates(templates, settings);
    LoadOptionSettings(settings);
    return loads;
}

void AnnounceSocketLibrary(EventLog& log) {
    LogEvent(log, LogKind::System, kSocketLibraryMessage, {SocketLibraryDescription()});
}

void ReportUnreadTemplates(EventLog& log, const TemplateLoads& loads) {
    // Without its file a page is the bare header: the operator hears of it once, here.
    for (const TemplateLoad& load : loads) {
        if (load.error == 0) continue;
        const std::string reason = ErrorText(load.error);
        LogEvent(log, LogKind::System, kTemplateUnreadMessage, {load.fileName, reason.c_str()});
    }
}

bool StopAndRelease(Server& server, TemplateStore& templates, int graceMilliseconds) {
    StopServer(server);
    if (!WaitForWorkers(server, graceMilliseconds)) return false;
    FreeTemplates(templates);
    return true;
}

int LeaveProgram(bool workersEnded, int status) {
    if (!workersEnded) _exit(status);
    return status;
}
