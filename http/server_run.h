// One server run's shared state and the rules by which it counts its workers, safe on any
// thread under the locks named below: its session slots are its worker threads (at most
// `capacity`), which take turns in the run's accept section. The server and every worker
// of the run hold it by shared_ptr, so an earlier run's workers only ever touch the run
// they belong to.
#pragma once

#include <atomic>
#include <memory>

#include "platform/stop_event.h"
#include "platform/thread_safety.h"

// The worker threads of every run of one server, for WaitForWorkers: `live` threads
// alive, `idle` of them waiting for or in the accept section of a run not stopping, and
// the `runs` whose state is not freed yet. Owned by the server, which outlives every run.
struct WorkerCounts {
    Mutex lock;                 // the workers lock
    ConditionVariable changed;  // notified whenever a waiter may be let go
    int live GUARDED_BY(lock) = 0;
    int idle GUARDED_BY(lock) = 0;
    int runs GUARDED_BY(lock) = 0;
};

struct ServerRun {
    ServerRun(WorkerCounts& counts, int sessions, int listeningSocket,
                 std::shared_ptr<const StopEvent> endAccepting,
                 std::shared_ptr<const StopEvent> dropUnread);
    ~ServerRun();  // counts the run out
    ServerRun(const ServerRun&) = delete;
    ServerRun& operator=(const ServerRun&) = delete;

    WorkerCounts* const workers;  // the server's
    const int capacity;           // at most this many worker threads

    // The accept section: one worker at a time waits on the descriptors and accepts.
    // The listening socket is the server's; workers use it only under this lock and only
    // while `stopping` is false, and the server closes it only after EndAccepting.
    Mutex acceptLock;
    const int listening GUARDED_BY(acceptLock);
    // Signalled once, when the run ends at a stop or a reset: it ends the accept
    // section's wait. The run's own.
    const std::shared_ptr<const StopEvent> endAccepting;
    // Signalled by the stop that closes the listening socket: it ends every wait for a
    // request not yet in. Shared by every run that the socket served across resets, so
    // that a reset lets those requests finish and a later stop still drops them.
    const std::shared_ptr<const StopEvent> dropUnread;
    std::atomic<bool> stopping{false};  // set once, under the workers lock

    // `idle` counts the workers waiting for or in the accept section, and only while
    // the run is not stopping.
    int threads GUARDED_BY(workers->lock) = 0;
    int idle GUARDED_BY(workers->lock) = 0;
};

// A run over the given socket and events that serves at most `sessions` (at least 1)
// connections at once, counted in `counts`; nullptr when there is no memory for it.
std::shared_ptr<ServerRun> CreateServerRun(WorkerCounts& counts, int sessions,
                                                 int listening,
                                                 std::shared_ptr<const StopEvent> endAccepting,
                                                 std::shared_ptr<const StopEvent> dropUnread);

// The counts of a run and of its server's workers move together. A stopping run's
// workers are no longer counted idle, so that WaitForWorkers waits for them to end.

// A worker enters or leaves the idle count: it comes to the accept section, or leaves it
// with a connection.
void CountIdle(ServerRun& run) REQUIRES(run.workers->lock);
void CountBusy(ServerRun& run) REQUIRES(run.workers->lock);
// A worker about to be started: live, and idle, as it goes straight to the accept section.
void CountStarted(ServerRun& run) REQUIRES(run.workers->lock);
// A worker ends while it is in the idle count: one that could not be started, or that
// left the accept section because the run stopped.
void CountEndedWhileIdle(ServerRun& run) REQUIRES(run.workers->lock);
// A worker ends that has already left the idle count: a spare one (LeaveAsSpare).
void CountEndedOutOfIdle(ServerRun& run) REQUIRES(run.workers->lock);

// Whether a worker that has just accepted a connection should start another: no other
// worker of the run is idle, the run has fewer than `capacity` and is not stopping.
bool WantsAnotherWorker(const ServerRun& run) REQUIRES(run.workers->lock);

// Whether the worker in the accept section has company, busy or idle, so that it should
// look again from time to time whether it is spare. Only the last worker waits for ever.
bool MayBeSpare(ServerRun& run);
// Leaves the idle count when another worker is idle too, so that the last idle worker
// never ends this way; true when it left.
bool LeaveAsSpare(ServerRun& run);

// Marks the run stopping and takes its workers out of the idle count.
void CountStopping(ServerRun& run);
