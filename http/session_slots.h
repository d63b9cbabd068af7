// One server run's shared state, safe on any thread under the locks named below: its
// session slots are its worker threads (at most `capacity`), which take turns in the
// run's accept section. StopServer and every worker of the run hold it by shared_ptr, so
// an earlier run's workers only ever touch the run they belong to.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

struct SessionSlots {
    // The accept section: one worker at a time waits on the descriptors and accepts.
    // The descriptors are StopServer's; workers use them only under this lock and only
    // while `stopping` is false, and StopServer closes them under it.
    std::mutex acceptLock;
    int listening = -1;
    int wakeUp = -1;  // eventfd: once written it stays readable and ends every wait
    std::atomic<bool> stopping{false};  // set once, by StopServer under the workersLock

    // Under the server's workersLock. `idle` counts the workers waiting for or in the
    // accept section, and only while the run is not stopping.
    int capacity = 0;
    int threads = 0;
    int idle = 0;
};

// A run that serves at most `count` connections at once, its descriptors not yet set;
// nullptr when `count` is below 1 or there is no memory for it.
std::shared_ptr<SessionSlots> CreateSessionSlots(int count);

// Whether a worker that has just accepted a connection should start another: no other
// worker of the run is idle, the run has fewer than `capacity` and is not stopping.
// Call under the server's workersLock.
bool WantsAnotherWorker(const SessionSlots& slots);
