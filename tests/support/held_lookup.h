// A host-name lookup that does not answer until the test lets it, for showing that
// nothing waits for the resolver: each call gets a number (1, 2, ...) and, once let go,
// returns "192.0.2.<number>". A call not let go within ten seconds returns "timed out".
// Header-only; one gate per test program, reset by each HeldLookups.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

struct LookupGate {
    std::mutex lock;
    std::condition_variable changed;
    int entered = 0;  // calls that have begun
    int opened = 0;   // calls 1..opened may return
    int returned = 0;
};

inline LookupGate& TheLookupGate() {
    static LookupGate* const gate = new LookupGate;  // lookups may outlive a test
    return *gate;
}

inline std::string HeldLookup() {
    LookupGate& gate = TheLookupGate();
    std::unique_lock<std::mutex> hold(gate.lock);
    const int mine = ++gate.entered;
    gate.changed.notify_all();
    const bool let = gate.changed.wait_for(hold, std::chrono::seconds(10),
                                           [&] { return gate.opened >= mine; });
    ++gate.returned;
    gate.changed.notify_all();
    return let ? "192.0.2." + std::to_string(mine) : "timed out";
}

// The test's handle on the gate: a fresh count, and every call let go at the end.
struct HeldLookups {
    HeldLookups() {
        LookupGate& gate = TheLookupGate();
        std::lock_guard<std::mutex> hold(gate.lock);
        gate.entered = gate.opened = gate.returned = 0;
    }
    ~HeldLookups() { Open(1 << 30); }

    void Open(int upTo) {
        LookupGate& gate = TheLookupGate();
        std::lock_guard<std::mutex> hold(gate.lock);
        gate.opened = upTo;
        gate.changed.notify_all();
    }
    // Waits (bounded) until `count` calls have begun.
    bool WaitEntered(int count) {
        LookupGate& gate = TheLookupGate();
        std::unique_lock<std::mutex> hold(gate.lock);
        return gate.changed.wait_for(hold, std::chrono::seconds(10),
                                     [&] { return gate.entered >= count; });
    }
    int Returned() {
        LookupGate& gate = TheLookupGate();
        std::lock_guard<std::mutex> hold(gate.lock);
        return gate.returned;
    }
};
