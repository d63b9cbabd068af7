#include "headless/lifecycle.h"

#include <unistd.h>

#include <csignal>

#include "chat/templates.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "headless/terminal_view.h"
#include "http/server.h"
#include "platform/socket_io.h"

namespace {

// "通信ライブラリ: %s" in code page 932.
constexpr const char* kSocketLibraryMessage =
    "\x92\xCA\x90M\x83\x89\x83" "C\x83u\x83\x89\x83\x8A: %s";

// Stops the room and releases the templates once no worker can read them; a worker
// still running after the grace period keeps them until the process ends.
bool FinishRun(Server& server) {
    StopServer(server);
    if (!WaitForWorkers(server, kWorkerGraceMilliseconds)) return true;
    FreeTemplates(TheTemplateStore());
    return false;
}

}  // namespace

sigset_t BlockControlSignals() {
    sigset_t controls;
    sigemptyset(&controls);
    sigaddset(&controls, SIGTERM);
    sigaddset(&controls, SIGINT);
    sigaddset(&controls, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &controls, nullptr);
    // Sends already avoid SIGPIPE; this covers any write to a closed standard output.
    std::signal(SIGPIPE, SIG_IGN);
    return controls;
}

void ServeUntilStopped(Server& server, const sigset_t& controls) {
    for (;;) {
        int received = 0;
        if (sigwait(&controls, &received) != 0) return;
        if (received != SIGHUP) return;
        ResetCommand(server);
    }
}

HeadlessExit RunHeadless(TerminalView& view, const sigset_t& controls) {
    Settings& settings = TheSettings();
    LoadTemplates(TheTemplateStore(), settings);
    LoadOptionSettings(settings);

    EventLog& log = TheEventLog();
    if (!StartTerminalView(view)) {
        // Before any worker exists, so this one blocking write can hold nobody up.
        const char warning[] = "kestavord: the log cannot be shown (no thread); see its file\n";
        if (write(STDERR_FILENO, warning, sizeof warning - 1) < 0) {
            // Nowhere left to say it.
        }
    }
    RegisterLogView(log, AsLogView(view));
    LogEvent(log, LogKind::System, kSocketLibraryMessage, {SocketLibraryDescription()});

    Server& server = TheServer();
    const int status = StartCommand(server) ? 0 : 1;
    if (status == 0) ServeUntilStopped(server, controls);
    const bool left = FinishRun(server);
    // The stop's line too; a screen that takes nothing does not hold up the exit for long.
    FlushTerminalView(view, kScreenGraceMilliseconds);
    return {status, left};
}
