// The windowed program: the program's start-up, the main window with the server
// stopped and the window loop, then the program's end. The command line is ignored.
// Runs on the window thread.
#include <QApplication>
#include <csignal>

#include "chat/room_parts.h"
#include "chat/templates.h"
#include "config/settings.h"
#include "console/console_program.h"
#include "console/main_window.h"
#include "eventlog/event_log.h"
#include "http/server.h"
#include "platform/control_thread.h"
#include "program/program_lifecycle.h"

int main(int argc, char** argv) {
    ClaimControlThread();
    // Sends already avoid SIGPIPE; this keeps any other write to a gone peer harmless.
    std::signal(SIGPIPE, SIG_IGN);
    const TemplateLoads templates = LoadProgram(TheRoomParts().settings, TheRoomParts().templates);

    int qtArgc = argc > 0 ? 1 : 0;  // the program's own name only
    QApplication app(qtArgc, argv);
    UseJapaneseFont(app);
    JoinDesktop(app);

    {
        MainWindow window(TheServer(), TheRoomParts().log, TheRoomParts().settings);
        window.show();
        StartConsole(window, TheServer(), TheRoomParts().log, templates);
        app.exec();
    }
    // The process-wide records stay: workers still running may use them until exit.
    return LeaveProgram(StopAndRelease(TheServer(), TheRoomParts().templates), 0);
}
