// A counting semaphore made of a mutex, a condition variable and a count, so that a
// stop can end a wait that a plain semaphore would leave blocked.
#include "http/session_slots.h"

#include <new>

std::shared_ptr<SessionSlots> CreateSessionSlots(int count) {
    if (count < 1) return nullptr;
    try {
        auto slots = std::make_shared<SessionSlots>();
        slots->available = count;
        slots->capacity = count;
        return slots;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool TakeSlot(SessionSlots& slots) {
    std::unique_lock<std::mutex> hold(slots.lock);
    slots.freed.wait(hold, [&] { return slots.interrupted || slots.available > 0; });
    if (slots.interrupted) return false;
    --slots.available;
    return true;
}

void GiveSlotBack(SessionSlots& slots) {
    std::lock_guard<std::mutex> hold(slots.lock);
    if (slots.available < slots.capacity) ++slots.available;
    slots.freed.notify_one();
}

void InterruptSlotWait(SessionSlots& slots) {
    std::lock_guard<std::mutex> hold(slots.lock);
    slots.interrupted = true;
    slots.freed.notify_all();
}
