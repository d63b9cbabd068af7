// The windowed program: loads the templates, reads the "Option" settings, shows the
// main window with the server stopped and runs the window loop; at the end it stops
// the server. The command line is ignored. Runs on the window thread.
#include <QApplication>
#include <csignal>

#include "chat/templates.h"
#include "config/settings.h"
#include "console/console_program.h"
#include "console/main_window.h"
#include "eventlog/event_log.h"
#include "http/server.h"

namespace {
constexpr int kWorkerWaitMilliseconds = 3000;
}

int main(int argc, char** argv) {
    // Sends already avoid SIGPIPE; this keeps any other write to a gone peer harmless.
    std::signal(SIGPIPE, SIG_IGN);
    LoadTemplates(TheTemplateStore(), TheSettings());

    int qtArgc = argc > 0 ? 1 : 0;  // the program's own name only
    QApplication app(qtArgc, argv);
    UseJapaneseFont(app);
    LoadOptionSettings(TheSettings());

    {
        MainWindow window(TheServer(), TheEventLog(), TheSettings());
        window.show();
        StartConsole(window, TheServer(), TheEventLog());
        app.exec();
    }
    // The process-wide records stay: workers still running may use them until exit.
    EndConsole(TheServer(), TheTemplateStore(), kWorkerWaitMilliseconds);
    return 0;
}
