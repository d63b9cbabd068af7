// One server run's shared state, safe on any thread under the locks named below: its
// session slots are its worker threads (at most `capacity`), which take turns in the
// run's accept section. StopServer and every worker of the run hold it by shared_ptr, so
// an earlier run's workers only ever touch the run they belong to.
#pragma once

#include <atomic>
#include <memory>

#include "platform/thread_safety.h"

// The worker threads of every run of one server, for WaitForWorkers: `live` threads
// alive, `idle` of them waiting for or in the accept section of a run not stopping.
// Owned by the server, which outlives every run.
struct WorkerCounts {
    Mutex lock;                 // the workers lock
    ConditionVariable changed;  // notified whenever a waiter may be let go
    int live GUARDED_BY(lock) = 0;
    int idle GUARDED_BY(lock) = 0;
};

struct SessionSlots {
    SessionSlots(WorkerCounts& counts, int sessions, int listeningSocket, int wakeUpEvent)
        : workers(&counts), capacity(sessions), listening(listeningSocket), wakeUp(wakeUpEvent) {}
    ~SessionSlots();  // closes `wakeUp`
    SessionSlots(const SessionSlots&) = delete;
    SessionSlots& operator=(const SessionSlots&) = delete;

    WorkerCounts* const workers;  // the server's
    const int capacity;           // at most this many worker threads

    // The accept section: one worker at a time waits on the descriptors and accepts.
    // The listening socket is StopServer's; workers use it only under this lock and only
    // while `stopping` is false, and StopServer closes it under it.
    Mutex acceptLock;
    const int listening GUARDED_BY(acceptLock);
    // eventfd, written once by StopServer: it ends every wait for a connection and every
    // wait for a request not yet in. The run's own, so a worker may wait on it without
    // the lock for as long as it holds the run.
    const int wakeUp;
    std::atomic<bool> stopping{false};  // set once, by StopServer under the workers lock

    // `idle` counts the workers waiting for or in the accept section, and only while
    // the run is not stopping.
    int threads GUARDED_BY(workers->lock) = 0;
    int idle GUARDED_BY(workers->lock) = 0;
};

// A run over the given descriptors that serves at most `sessions` (at least 1)
// connections at once, counted in `counts`, and owns `wakeUp` from then on; nullptr when
// there is no memory for it (`wakeUp` is then still the caller's).
std::shared_ptr<SessionSlots> CreateSessionSlots(WorkerCounts& counts, int sessions,
                                                 int listening, int wakeUp);

// Whether a worker that has just accepted a connection should start another: no other
// worker of the run is idle, the run has fewer than `capacity` and is not stopping.
bool WantsAnotherWorker(const SessionSlots& slots) REQUIRES(slots.workers->lock);
