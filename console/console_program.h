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

// The desktop entry's name (org.kestavor.Kestavor), so that launchers match the window
// to its entry, and Qt's own texts (the view's context menu, the standard buttons) in
// Japanese from Qt's translations. False when those translations are not installed.
bool JoinDesktop(QApplication& app);

// After the window is shown: the menu follows the server's running state, starting
// stopped, and the socket library's line is logged (AnnounceSocketLibrary), then the
// templates that could not be read (ReportUnreadTemplates).
void StartConsole(MainWindow& window, Server& server, EventLog& log,
                  const TemplateLoads& templates);
