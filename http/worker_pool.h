// A run's workers, as a leader/follower pool of reused threads: each worker takes its
// turn in the run's accept section (the Acceptor part), accepts a connection, lets the
// next worker take the turn and serves the connection, then comes back. Started and
// ended by the server on the control thread; the workers never wait for it.
#pragma once

#include <memory>
#include <string>

#include "http/server_run.h"

struct Room;

// What starting a run came to: the run, or the failed call and the system's reason.
struct RunStart {
    std::shared_ptr<ServerRun> run;
    std::string reason;  // empty when the run has started
};

// A run of at most `sessions` connections at once on the listening socket `listening`,
// its connections dropped while unread once `dropUnread` is signalled, with its first
// worker started. A run that cannot start leaves nothing behind. Its sessions' descriptors
// were counted before (PlanStart).
RunStart StartRun(Room& room, WorkerCounts& workers, int sessions, int listening,
                  const std::shared_ptr<const StopEvent>& dropUnread);

// Ends the run's accepting at once, even while every worker is busy: wakes the worker
// that waits for a connection and waits for it to leave the accept section, so that no
// worker of the run uses the listening socket afterwards. Workers reading or answering
// a request go on; they end once they come back.
void EndAccepting(ServerRun& run);
