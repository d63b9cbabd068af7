// The headless server's life on the main thread: the program's start-up, the room's
// start, then waiting for the operator's signals (SIGTERM or SIGINT stops, SIGHUP
// resets) and the program's end. The control signals are blocked before any thread
// exists, so they arrive only here, through sigwait, never in a handler.
#pragma once

#include <signal.h>

struct Server;
struct TerminalView;

// How long the end waits for the screen to take the last lines.
inline constexpr int kScreenGraceMilliseconds = 1000;

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread, and so in every thread it
// starts afterwards, and ignores SIGPIPE. Returns the blocked set for ServeUntilStopped.
sigset_t BlockControlSignals();

// Runs Reset for each SIGHUP until SIGTERM or SIGINT arrives (or waiting fails): 0 then,
// or 1 as soon as a reset leaves nothing served (a reset that could not start its new run
// while the earlier one serves on keeps serving).
int ServeUntilStopped(Server& server, const sigset_t& controls);

// Starts the program with the log shown on `view`, takes what a service manager handed
// over (headless/service_handover.h: the room and the listening socket), starts the room,
// opening the operator socket (operator/operator_socket.h, granted to [Server]
// OperatorGroup) once the first start has loaded the settings and the refusals, before its
// gate opens; serves until stopped (telling the service manager of each start), closes the
// socket, then ends the program (StopAndRelease), waits a short while for the screen
// to take the last lines, and leaves (LeaveProgram). Returns the exit status: 0 after a
// stop signal, 1 when the first start or a reset failed; the reason record of a failed
// start goes to standard error as well as to the log.
int RunHeadless(TerminalView& view, const sigset_t& controls);
