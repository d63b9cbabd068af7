// The server run: the listening socket and a pool of reused worker threads, each of which
// takes its turn as the Acceptor and then serves the connection it accepted. A start's
// steps and StopServer run on the control thread; workers never wait for it, and at most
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
struct ServerSettings;
struct Settings;

// What a start came to: running, or why not, for the operator: the system's reason for
// the call that failed (SystemReason, taken where it failed) or what is wrong with a
// setting. `port` is the one the run listens on, as the kernel says (the kernel's choice
// for a Port of 0); for a start that failed, the one it asked for. A reset that could not
// start its new run while the earlier one served leaves that one serving: `running`, with
// `kept` and the reason the new one could not start.
struct StartResult {
    bool running = false;
    bool kept = false;
    std::uint16_t port = 0;
    std::string reason;  // empty when running as asked

    explicit operator bool() const { return running; }
};

// A start made ready without touching what runs: its values checked, and a socket
// listening on their address when it is not the one in force. PlanStart makes it,
// OpenGate or DropPlan ends it.
struct StartPlan {
    StartResult result;  // the reason when the start cannot go on
    ListenAddress address;
    std::string addressText;  // the BindAddress, for the reason of a failed bind
    int session = 0;
    ListeningSocket opened;  // a socket of its own, when the address changes
    // The new address shares its port with the socket in force, which holds the port
    // until it is closed: opened only once the earlier run has stopped accepting.
    bool openAfterStop = false;
};

struct Server {
    // `lookup` finds the host's address for the start's address line when the room
    // listens on every address; a test gives one that it holds or that answers at once.
    explicit Server(Room& r, HostAddressLookup lookup = HostAddress)
        : room(&r), hostAddress(lookup) {}

    Room* room;

private:
    // The run and the workers are reachable only through the functions below.
    friend StartPlan PlanStart(Server& server, const ServerSettings& values);
    friend bool TakeListening(Server& server, StartPlan& plan);
    friend StartResult OpenGate(Server& server, StartPlan& plan);
    friend void DropPlan(Server& server, StartPlan& plan);
    friend void StopAccepting(Server& server);
    friend void StopServer(Server& server);
    friend std::uint16_t ServedPort(const Server& server);
    friend bool Running(const Server& server);
    friend std::string ServedAddress(const Server& server);
    friend void SetRunningStateListener(Server& server, void (*listener)(void*, bool),
                                        void* context);
    friend void WithdrawRunningStateListener(Server& server, void* context);
    friend bool HasRunningStateListener(const Server& server);
    friend bool WaitForWorkers(Server& server, int milliseconds);
    friend ServerCounts ReadServerCounts(Server& server);
    friend bool TakeOverListeningSocket(Server& server, int fd);
    friend int ListeningDescriptor(const Server& server);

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

// A start and a reset go through these steps, in this order, with the loads between
// them (server_commands: StartCommand and ResetCommand):
//
// 1. PlanStart checks `values` (the address, Session, the descriptors its sessions need,
//    leaving out the connections the run in force is still serving) and listens on
//    their BindAddress (0.0.0.0 when empty) and the low 16 bits of their Port: on the
//    socket in force when that address and port are unchanged, otherwise on a new one
//    (backlog SOMAXCONN) beside it. Nothing in force is touched; a plan that failed says
//    why and has nothing open.
// 2. StopAccepting ends the run in force.
// 3. TakeListening puts the plan's socket in force, closing the earlier one when it
//    changes. False when the plan's socket could not be opened after the stop
//    (openAfterStop): the plan then holds the reason, and the earlier address listens
//    again when it can, for a start with the values in force.
// 4. The loads: the settings, the templates, the refusals.
// 5. OpenGate counts the descriptors again (with what was opened since the plan) and
//    starts the run's first worker on the socket in force with the settings in force,
//    logs the start and the address once the lookup behind it answers (without
//    waiting for it). A run that cannot start closes the listening socket, so nothing
//    listens, and logs nothing itself.
StartPlan PlanStart(Server& server, const ServerSettings& values);
bool TakeListening(Server& server, StartPlan& plan);
StartResult OpenGate(Server& server, StartPlan& plan);

// Ends a plan that is not started: closes its own socket, and the socket in force too
// when no run serves, so that nothing listens after a start that failed.
void DropPlan(Server& server, StartPlan& plan);

// Whether a run serves now (its stop is still to come).
bool Running(const Server& server);

// The stop of a reset: ends the run's accepting at once, logs "サーバー停止" when a run had
// started (after its address line, or without it if the lookup is still out) and reports
// the stop, but keeps the listening socket, so that connections queue in it until the
// start that follows, and lets the connections whose request is not in yet go on.
void StopAccepting(Server& server);

// StopAccepting, then closes the listening socket: connections whose request is not in
// yet are closed at once, with no reply; those being answered finish on their own;
// their workers then end.
void StopServer(Server& server);

// Before the first start: `fd`, a socket the previous process listened on, becomes the
// server's listening socket (AdoptListeningSocket), which the start keeps when BindAddress
// and Port still name its address and closes otherwise. False, `fd` left open, when it
// cannot be taken.
bool TakeOverListeningSocket(Server& server, int fd);

// The listening socket's descriptor, -1 when none is open (kestavord hands it to the
// service manager). Control thread.
int ListeningDescriptor(const Server& server);

// The port a run asks for with `settings`: the low 16 bits of its Port (0: the kernel's
// choice). Any thread.
std::uint16_t ListeningPort(const Settings& settings);
std::uint16_t ListeningPort(int port);

// The port the server listens on, as the kernel says; 0 when it does not run.
std::uint16_t ServedPort(const Server& server);

// The address browsers should use, as the run's address line gave it once its lookup
// answered; "" before that and when the server does not run. Control thread.
std::string ServedAddress(const Server& server);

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
