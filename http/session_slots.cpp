// The run's worker count rule. Workers are started lazily, one when the last idle one
// takes a connection, so an idle server holds a single thread and a busy one no more
// than its sessions.
#include "http/session_slots.h"

#include <unistd.h>

#include <new>

SessionSlots::~SessionSlots() {
    if (wakeUp >= 0) close(wakeUp);
}

std::shared_ptr<SessionSlots> CreateSessionSlots(WorkerCounts& counts, int sessions,
                                                 int listening, int wakeUp) {
    try {
        return std::make_shared<SessionSlots>(counts, sessions, listening, wakeUp);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool WantsAnotherWorker(const SessionSlots& slots) {
    return !slots.stopping.load() && slots.idle == 0 && slots.threads < slots.capacity;
}
