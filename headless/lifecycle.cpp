#include "headless/lifecycle.h"

#include <csignal>

#include "chat/templates.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "headless/terminal_view.h"
#include "http/program_lifecycle.h"
#include "http/server.h"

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

int RunHeadless(TerminalView& view, const sigset_t& controls) {
    LoadProgram(TheSettings(), TheTemplateStore());
    RegisterLogView(TheEventLog(), AsLogView(view));
    AnnounceSocketLibrary(TheEventLog());

    Server& server = TheServer();
    int status = 1;
    if (StartCommand(server)) {
        ServeUntilStopped(server, controls);
        status = 0;
    }
    const bool workersEnded = StopAndRelease(server, TheTemplateStore());
    return LeaveProgram(workersEnded, status);
}
