// The server run: listening socket, session slots, one acceptor thread, and a detached
// worker thread per connection. StartServer and StopServer run on the window thread;
// the acceptor and the workers never wait for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct Room;
struct SessionSlots;  // one run's slots, shared by StopServer and that run's workers

struct Server {
    explicit Server(Room& r) : room(&r) {}

    Room* room;
    int listening = -1;
    int wakeUp = -1;  // eventfd that ends the acceptor's wait for a connection
    std::shared_ptr<SessionSlots> slots;
    std::thread acceptor;
    bool acceptorRunning = false;

    void (*runningStateListener)(void* context, bool running) = nullptr;
    void* listenerContext = nullptr;

    // Workers of every run still alive, for a bounded wait at exit.
    std::mutex workersLock;
    std::condition_variable workersDone;
    int liveWorkers = 0;
};

// The process-wide server on TheRoom(). Never destroyed.
Server& TheServer();

// Stops what runs, re-reads "Server" and "Format", binds 0.0.0.0 on the low 16 bits of
// the port, listens (backlog 5), creates the slots and starts the acceptor; logs the
// start and the address. True when the server runs afterwards.
bool StartServer(Server& server);

// Ends the acceptor (logging the stop when one ran), closes the listening socket and
// lets go of the slots. Connections being served finish on their own.
void StopServer(Server& server);

void SetRunningStateListener(Server& server, void (*listener)(void*, bool), void* context);

// Waits up to `milliseconds` for every worker to end; true when none is left.
bool WaitForWorkers(Server& server, int milliseconds);

// The operator's commands, shared by both front ends: Start logs "サーバー起動エラー!!"
// when the start fails; Reset is a stop followed by Start.
bool StartCommand(Server& server);
bool ResetCommand(Server& server);
