// The server run: the listening socket and a pool of reused worker threads, each of which
// takes its turn as the Acceptor and then serves the connection it accepted. StartServer
// and StopServer run on the control thread; workers never wait for it, and at most
// `session` connections of a run are served at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "http/address_line.h"
#include "http/host_address.h"
#include "http/listening_socket.h"
#include "http/server_run.h"
#include "platform/control_thread.h"

struct Room;
struct ServerCounts;
struct Settings;

// What a start came to: running, or why not, for the operator: the system's reason for
// the call that failed (SystemReason, taken where it failed) or what is wrong with a
// setting. `port` is the one the run listens on, as the kernel says (the kernel's choice
// for a Port of 0); for a start that failed, the one it asked for.
struct StartResult {
    bool running = false;
    std::uint16_t port = 0;
    std::string reason;  // empty when running

    explicit operator bool() const { return running; }
};

struct Server {
    // `lookup` finds the host's address for the start's address line when the room
    // listens on every address; a test gives one that it holds or that answers at once.
    explicit Server(Room& r, HostAddressLookup lookup = HostAddress)
        : room(&r), hostAddress(lookup) {}

    Room* room;

private:
    // The run and the workers are reachable only through the functions below.
    friend StartResult StartServer(Server& server);
    friend void StopAccepting(Server& server);
    friend void StopServer(Server& server);
    friend std::uint16_t ServedPort(const Server& server);
    friend void SetRunningStateListener(Server& server, void (*listener)(void*, bool),
                                        void* context);
    friend void WithdrawRunningStateListener(Server& server, void* context);
    friend bool HasRunningStateListener(const Server& server);
    friend bool WaitForWorkers(Server& server, int milliseconds);
    friend ServerCounts ReadServerCounts(Server& server);

    const HostAddressLookup hostAddress;

    // Worker threads of every run, under their own lock. Declared before the run, which
    // counts itself out of them when it is freed.
    WorkerCounts workers;

    // The control thread's alone: every function below that touches them checks it.
    ListeningSocket listening GUARDED_BY(kControlThread);
    // The current run, shared with its workers.
    std::shared_ptr<ServerRun> run GUARDED_BY(kControlThread);
    // A run has started and its stop is still to be logged.
    bool running GUARDED_BY(kControlThread) = false;
    // The current run's, until its stop.
    std::shared_ptr<PendingAddressLine> addressLine GUARDED_BY(kControlThread);
    void (*runningStateListener)(void* context, bool running) GUARDED_BY(kControlThread) =
        nullptr;
    void* listenerContext GUARDED_BY(kControlThread) = nullptr;
};

// The process-wide server on TheRoom(). Never destroyed.
Server& TheServer();

// Ends what runs (keeping its listening socket) and listens on the BindAddress (0.0.0.0
// when empty) and the low 16 bits of the Port of the settings as loaded (StartCommand
// reads them): on the socket kept when that address and port are unchanged, otherwise
// on a new one (backlog SOMAXCONN). Starts the run's first worker; logs the start, and
// the address once the lookup behind it answers (without waiting for it). Running when
// the server runs afterwards; a start that fails closes the listening socket, so nothing
// listens, and logs nothing itself.
StartResult StartServer(Server& server);

// The stop of a reset: ends the run's accepting at once, logs "サーバー停止" when a run had
// started (after its address line, or without it if the lookup is still out) and reports
// the stop, but keeps the listening socket, so that connections queue in it until the
// start that follows, and lets the connections whose request is not in yet go on.
void StopAccepting(Server& server);

// StopAccepting, then closes the listening socket: connections whose request is not in
// yet are closed at once, with no reply; those being answered finish on their own;
// their workers then end.
void StopServer(Server& server);

// The port a run asks for with `settings`: the low 16 bits of its Port (0: the kernel's
// choice). Any thread.
std::uint16_t ListeningPort(const Settings& settings);

// The port the server listens on, as the kernel says; 0 when it does not run.
std::uint16_t ServedPort(const Server& server);

void SetRunningStateListener(Server& server, void (*listener)(void*, bool), void* context);

// Removes the listener installed with `context`, if it is still the one installed.
void WithdrawRunningStateListener(Server& server, void* context);
bool HasRunningStateListener(const Server& server);

// Waits up to `milliseconds` until no worker serves a connection and every worker of a
// stopped run has ended and let its run go; after a stop, that is every worker thread.
// True when so.
bool WaitForWorkers(Server& server, int milliseconds);

// The server's worker counts, read under their lock: a look at the pool for whoever
// watches it (tests, a status line). Any thread.
struct ServerCounts {
    int liveWorkers;  // threads alive, of every run
    int idleWorkers;  // of them, waiting for or in the accept section of the current run
    int runs;         // runs not freed yet: the current one and stopped ones still serving
};
ServerCounts ReadServerCounts(Server& server);
