// What the console tests share: a QApplication for the whole program (offscreen unless
// a platform is given), a window over a test-owned server, log and settings with a
// scratch Kestavor.ini (and refusal file) on a free loopback port, and bounded ways to
// let queued view calls arrive.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <atomic>
#include <ctime>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <string_view>

#include "chat/room_parts.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "http/server.h"
#include "support/probes.h"
#include "support/test_support.h"

class LogViewWidget;
class MainWindow;
class QWidget;

// The core pieces a window runs over, wired like the process-wide ones; the server's
// address line asks `lookup`.
struct ConsoleCore : RoomParts {
    explicit ConsoleCore(HostAddressLookup lookup = HostAddress);
    Server server;
};

// Counts what the event log hands to a view, then passes each call on to that view.
// Must outlive its registration.
struct CountingView {
    explicit CountingView(const LogView& passOnTo) : inner(passOnTo) {}
    LogView AsLogView();
    LogView inner;
    std::atomic<long> messages{0};
    std::atomic<long> clears{0};
};

struct ConsoleRig {
    // `ini` is appended to a file holding "[Server]", Port=<free port> and Timeout=5;
    // `lookup` answers the server's address lookups.
    explicit ConsoleRig(std::string_view ini = {}, HostAddressLookup lookup = HostAddress);
    ~ConsoleRig();

    // Builds the window and runs the main routine's start-up steps on it. With
    // `countCalls`, the log's calls to the window's view go through `counting`.
    MainWindow& OpenWindow(bool countCalls = false);
    // Triggers the menu item with `id` as choosing it does.
    void Choose(int id);

    TempDir dir;
    // The working directory, holding the four templates (empty) under their default
    // names, as a site does: a reset finds them there.
    TempDir site;
    WorkingDirectory inSite{site.path};
    int port;
    std::string iniPath;
    ConsoleCore* core;  // leaked on purpose if a worker outlives the test
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<CountingView> counting;  // outlives the window's registration
    TemplateLoads templateLoads{};  // what OpenWindow reports, as the program's start-up read them
};

// Runs the window loop until `done` or about `milliseconds` have passed; true if done.
bool PumpUntil(const std::function<bool()>& done, int milliseconds = 5000);
// Runs `act` on the modal widget (a dialog, a message box) once it is up, from inside
// its own loop; gives up after about five seconds.
void WhenModalAppears(std::function<void(QWidget*)> act);
// Delivers every call already queued to the window thread.
void DeliverQueued();

// The view's lines of text, without the empty line after the last line break.
QStringList ShownLines(const LogViewWidget& view);
// The text colour of line `index`.
QColor LineColour(const LogViewWidget& view, int index);
// The view's line count as the event log counts it (an empty view is one line).
long ViewLineCount(const LogViewWidget& view);

// Readable failure messages for Qt texts.
void PrintTo(const QString& text, std::ostream* out);

// Colours of the three kinds.
inline const QColor kSystemColour(0, 127, 0);
inline const QColor kEntryColour(0, 0, 127);
inline const QColor kTalkColour(0, 0, 0);
