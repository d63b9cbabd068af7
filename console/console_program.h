// The steps of the windowed program's main routine around its message loop, kept out
// of main() so that tests run them over their own server and log. Window thread only.
#pragma once

#include "chat/templates.h"

class MainWindow;
class QApplication;
struct EventLog;
struct Server;

// Makes a Japanese-capable font the program's font, so that menus, the view and the
// dialog are readable whatever the desktop's default.
void UseJapaneseFont(QApplication& app);

// After the window is shown: the menu follows the server's running state, starting
// stopped, and the socket library's line is logged (AnnounceSocketLibrary), then the
// templates that could not be read (ReportUnreadTemplates).
void StartConsole(MainWindow& window, Server& server, EventLog& log,
                  const TemplateLoads& templates);
