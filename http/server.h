// The server run: the listening socket and a pool of reused worker threads, each of which
// takes its turn as the Acceptor and then serves the connection it accepted. StartServer
// and StopServer run on the window thread; workers never wait for it, and at most
// `session` connections of a run are served at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "http/address_line.h"
#include "http/host_address.h"
#include "http/session_slots.h"

struct Room;
struct Settings;

// What a start came to: running, or why not, for the operator: the system's reason for
// the call that failed (SystemReason, taken where it failed) or what is wrong with a
// setting. `port` is the one the start used.
struct StartResult {
    bool running = false;
    std::uint16_t port = 0;
    std::string reason;  // empty when running

    explicit operator bool() const { return running; }
};

struct Server {
    explicit Server(Room& r) : room(&r) {}

    Room* room;
    HostAddressLookup hostAddress = HostAddress;  // for the address line; tests hold it

private:
    // The run and the workers are reachable only through the functions below.
    friend StartResult StartServer(Server& server);
    friend void StopServer(Server& server);
    friend void SetRunningStateListener(Server& server, void (*listener)(void*, bool),
                                        void* context);
    friend void WithdrawRunningStateListener(Server& server, void* context);
    friend bool WaitForWorkers(Server& server, int milliseconds);
    friend struct ServerProbe;  // the tests' look at the counts

    // Window thread only.
    int listening = -1;
    std::shared_ptr<SessionSlots> slots;  // the current run's, shared with its workers
    bool running = false;  // a run has started and its stop is still to be logged
    std::shared_ptr<PendingAddressLine> addressLine;  // the current run's, until its stop
    void (*runningStateListener)(void* context, bool running) = nullptr;
    void* listenerContext = nullptr;

    // Worker threads of every run, under their own lock.
    WorkerCounts workers;
};

// The process-wide server on TheRoom(). Never destroyed.
Server& TheServer();

// Stops what runs, binds the BindAddress (0.0.0.0 when empty) of the settings as loaded
// (StartCommand reads them) on the low 16 bits of the port, listens (backlog SOMAXCONN),
// creates the run's slots and starts its first worker;
// logs the start, and the address once the lookup behind it answers (without waiting
// for it). Running when the server runs afterwards; a start that fails releases what it
// had opened, so nothing listens, and logs nothing itself.
StartResult StartServer(Server& server);

// The port a run binds for `settings`: the low 16 bits of its Port. Any thread.
std::uint16_t ListeningPort(const Settings& settings);

// Ends the accepting at once, even while every worker is busy (logging the stop when a
// run had started, after its address line or without it if the lookup is still out), closes the listening socket and lets go of the run. Connections
// whose request is not in yet are closed at once, with no reply; those being answered
// finish on their own; their workers then end.
void StopServer(Server& server);

void SetRunningStateListener(Server& server, void (*listener)(void*, bool), void* context);

// Removes the listener installed with `context`, if it is still the one installed.
void WithdrawRunningStateListener(Server& server, void* context);

// Waits up to `milliseconds` until no worker serves a connection and every worker of a
// stopped run has ended; after a stop, that is every worker thread. True when so.
bool WaitForWorkers(Server& server, int milliseconds);

// The operator's commands, shared by both front ends. Start re-reads "Server" and
// "Format" (LoadServerSettings), then starts; it logs "サーバー起動エラー!!" when the
// start fails, then StartErrorRecord (System). Reset stops, then re-reads the whole file
// once: "Option", the templates ("Template" and their files, said as at program start
// when one cannot be read), "Server" and "Format", and starts. A settings file that is
// not taken (TakeSettingsFile) changes nothing and is said in one line
// (ReportSettingsRead), and the start goes on with the values in force.
StartResult StartCommand(Server& server);
StartResult ResetCommand(Server& server);

// The record that says why a start failed, naming the port and the reason (Shift_JIS):
// "ポート %d で起動できません: %s".
std::string StartErrorRecord(const StartResult& failed);
