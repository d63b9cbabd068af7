#include "headless/lifecycle.h"

#include <unistd.h>

#include <csignal>
#include <string>

#include "chat/room.h"
#include "chat/room_parts.h"
#include "chat/templates.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "headless/service_handover.h"
#include "headless/terminal_view.h"
#include "http/descriptor_budget.h"
#include "http/server.h"
#include "operator/operator_socket.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "program/program_lifecycle.h"
#include "program/server_commands.h"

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

namespace {

// A failed start's reason, also on standard error, where a service manager and a shell
// look for why a program ended.
bool StartedOrSaidWhy(const StartResult& result) {
    if (result) return true;
    const std::string line =
        "kestavord: " + TerminalLine(ColourOf(LogKind::System), StartErrorRecord(result), false);
    WriteAll(STDERR_FILENO, line.data(), line.size());  // failing, nowhere left; the log has it
    return false;
}

// The operator socket's group, [Server] OperatorGroup: read once, as the socket lives
// from the program's start to its end.
std::string OperatorGroup() {
    char group[256];
    ProfileReadText(TheRoomParts().settings.filePath, "Server", "OperatorGroup", "", group, sizeof group);
    return group;
}

}  // namespace

int ServeUntilStopped(Server& server, const sigset_t& controls) {
    for (;;) {
        int received = 0;
        if (sigwait(&controls, &received) != 0) return 0;
        if (received != SIGHUP) return 0;
        // A reset that leaves the earlier run serving has said why in the log.
        const StartResult started = ResetCommand(server);
        AfterStart(server, started);
        if (!StartedOrSaidWhy(started)) return 1;
    }
}

int RunHeadless(TerminalView& view, const sigset_t& controls) {
    const TemplateLoads templates = LoadProgram(TheRoomParts().settings, TheRoomParts().templates);
    if (!StartTerminalView(view)) {
        // Before any worker exists, so this one blocking write can hold nobody up.
        const char warning[] = "kestavord: ログを画面に出せません (スレッドを作れません)。ログファイルを見てください\n";
        WriteAll(STDERR_FILENO, warning, sizeof warning - 1);  // failing, nowhere left
    }
    RegisterLogView(TheRoomParts().log, AsLogView(view));
    AnnounceSocketLibrary(TheRoomParts().log);
    RaiseDescriptorLimit(TheRoomParts().log);
    ReportUnreadTemplates(TheRoomParts().log, templates);

    Server& server = TheServer();
    TakeHandover(server, TheRoom());
    // Only once the first start has read the settings and the refusals: a command's
    // refusal edits the RefusalFile they name, never the default in its place.
    static OperatorSocket operatorSocket;
    const auto openOperatorSocket = [] {
        OpenOperatorSocket(operatorSocket, TheRoom(), TheRoomParts().log, OperatorGroup().c_str());
    };
    const StartResult started = StartCommand(server, openOperatorSocket);
    AfterStart(server, started);
    int status = StartedOrSaidWhy(started) ? 0 : 1;
    if (status == 0) status = ServeUntilStopped(server, controls);
    if (status == 0) BeforeStop(server);
    CloseOperatorSocket(operatorSocket);
    const bool workersEnded = StopAndRelease(server, TheRoomParts().templates);
    // The stop's line too; a screen that takes nothing does not hold up the exit for long.
    FlushTerminalView(view, kScreenGraceMilliseconds);
    return LeaveProgram(workersEnded, status);
}
