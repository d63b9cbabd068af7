// The run's worker count rule. Workers are started lazily, one when the last idle one
// takes a connection, so an idle server holds a single thread and a busy one no more
// than its sessions.
#include "http/server_run.h"

#include <new>

ServerRun::ServerRun(WorkerCounts& counts, int sessions, int listeningSocket,
                           std::shared_ptr<const StopEvent> endAcceptingEvent,
                           std::shared_ptr<const StopEvent> dropUnreadEvent)
    : workers(&counts),
      capacity(sessions),
      listening(listeningSocket),
      endAccepting(std::move(endAcceptingEvent)),
      dropUnread(std::move(dropUnreadEvent)) {
    MutexLock hold(workers->lock);
    ++workers->runs;
}

ServerRun::~ServerRun() {
    MutexLock hold(workers->lock);
    --workers->runs;
    // Under the lock: once it is released, a waiter may let the server go.
    workers->changed.NotifyAll();
}

std::shared_ptr<ServerRun> CreateServerRun(WorkerCounts& counts, int sessions,
                                                 int listening,
                                                 std::shared_ptr<const StopEvent> endAccepting,
                                                 std::shared_ptr<const StopEvent> dropUnread) {
    try {
        return std::make_shared<ServerRun>(counts, sessions, listening,
                                              std::move(endAccepting), std::move(dropUnread));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void CountIdle(ServerRun& run) {
    if (run.stopping.load()) return;
    ++run.idle;
    ++run.workers->idle;
}

void CountBusy(ServerRun& run) {
    if (run.stopping.load()) return;
    --run.idle;
    --run.workers->idle;
}

void CountStarted(ServerRun& run) {
    ++run.workers->live;
    ++run.threads;
    CountIdle(run);
}

void CountEndedOutOfIdle(ServerRun& run) {
    --run.threads;
    --run.workers->live;
    // Under the lock: once it is released, a waiter may let the server go.
    run.workers->changed.NotifyAll();
}

void CountEndedWhileIdle(ServerRun& run) {
    CountBusy(run);
    CountEndedOutOfIdle(run);
}

bool WantsAnotherWorker(const ServerRun& run) {
    return !run.stopping.load() && run.idle == 0 && run.threads < run.capacity;
}

bool MayBeSpare(ServerRun& run) {
    MutexLock hold(run.workers->lock);
    return !run.stopping.load() && run.threads > 1;
}

bool LeaveAsSpare(ServerRun& run) {
    MutexLock hold(run.workers->lock);
    if (run.stopping.load() || run.idle <= 1) return false;
    CountBusy(run);
    return true;
}

void CountStopping(ServerRun& run) {
    MutexLock hold(run.workers->lock);
    run.stopping = true;
    run.workers->idle -= run.idle;
    run.idle = 0;
}
