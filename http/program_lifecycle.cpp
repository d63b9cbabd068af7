#include "http/program_lifecycle.h"

#include <unistd.h>

#include "chat/templates.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "http/server.h"
#include "platform/socket_io.h"

namespace {

// "通信ライブラリ: %s" in code page 932.
constexpr const char* kSocketLibraryMessage =
    "\x92\xCA\x90M\x83\x89\x83" "C\x83u\x83\x89\x83\x8A: %s";

}  // namespace

void LoadProgram(Settings& settings, TemplateStore& templates) {
    LoadTemplates(templates, settings);
    LoadOptionSettings(settings);
}

void AnnounceSocketLibrary(EventLog& log) {
    LogEvent(log, LogKind::System, kSocketLibraryMessage, {SocketLibraryDescription()});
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
