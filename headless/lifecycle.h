// The headless server's life on the main thread: process start, the room's start, then
// waiting for the operator's signals (SIGTERM or SIGINT stops, SIGHUP resets) and the
// bounded wait for workers at the end. The control signals are blocked before any
// thread exists, so they arrive only here, through sigwait, never in a handler.
#pragma once

#include <signal.h>

struct Server;
struct TerminalView;

inline constexpr int kWorkerGraceMilliseconds = 5000;
inline constexpr int kScreenGraceMilliseconds = 1000;

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread, and so in every thread it
// starts afterwards, and ignores SIGPIPE. Returns the blocked set for ServeUntilStopped.
sigset_t BlockControlSignals();

// Runs Reset for each SIGHUP until SIGTERM or SIGINT arrives (or waiting fails).
void ServeUntilStopped(Server& server, const sigset_t& controls);

struct HeadlessExit {
    int status;        // 0 after a stop signal, 1 when the first start failed
    bool workersLeft;  // workers still running: leave without running destructors
};

// Loads the templates and the options, shows the log on `view`, logs the socket library,
// starts the room and serves until stopped; then stops and waits for the workers, and a
// short while for the screen to take the last lines.
HeadlessExit RunHeadless(TerminalView& view, const sigset_t& controls);
