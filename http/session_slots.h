// One server run's pool of connection slots: the acceptor takes a slot before each
// accept and each worker gives its own back once its connection is closed. A run's
// slots are shared (shared_ptr) by StopServer and that run's workers, so an earlier
// run's workers only ever return slots to the run they came from. Safe on any thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

struct SessionSlots {
    std::mutex lock;
    std::condition_variable freed;
    int available = 0;
    int capacity = 0;
    bool interrupted = false;  // set by a stop: no slot is handed out any more
};

// A pool whose initial and maximum count are both `count`; nullptr when `count` is
// below 1 or there is no memory for it.
std::shared_ptr<SessionSlots> CreateSessionSlots(int count);

// Waits for a free slot and takes it. False, without a slot, once the wait has been
// interrupted (then at once, every time).
bool TakeSlot(SessionSlots& slots);

// Returns one slot; the count never rises above the capacity.
void GiveSlotBack(SessionSlots& slots);

// Ends the acceptor's wait for a slot, for a stop. Slots can still be given back.
void InterruptSlotWait(SessionSlots& slots);
