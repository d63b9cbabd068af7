// The room's history: the thirty newest chat lines, already HTML, newest first from
// `head`. Workers push and read at once; the ring lock is held only to copy, never
// across a send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/thread_safety.h"

struct SendBuffer;

// The lines are reachable only through the functions below.
struct MessageRing {
    static constexpr int kSlots = 30;
    static constexpr int kShown = 20;
    static constexpr std::size_t kLineSize = 1024;

private:
    friend void PushMessage(MessageRing& ring, const char* text);
    friend void AppendLogBlock(MessageRing& ring, SendBuffer& out);
    friend std::uint64_t RingVersion(MessageRing& ring);

    Mutex lock;  // the ring lock
    int head GUARDED_BY(lock) = 0;
    char slots[kSlots][kLineSize] GUARDED_BY(lock) = {};
    std::size_t lengths[kSlots] GUARDED_BY(lock) = {};  // each slot's text length
    std::uint64_t version GUARDED_BY(lock) = 0;  // one more at every change of the lines
};

// The process-wide ring. Never destroyed.
MessageRing& TheMessageRing();

// Stores one line (cut to 1023 bytes) over the oldest. nullptr does nothing.
void PushMessage(MessageRing& ring, const char* text);

// Appends the twenty newest lines, each followed by "<BR>\r\n", to `out`: the snapshot
// is copied under the ring lock and sent only after it is released.
void AppendLogBlock(MessageRing& ring, SendBuffer& out);

// A number that changes whenever the lines do, so that a reader can tell that what it
// copied before is still what the ring holds. Read it before copying the lines: a change
// in between then shows as a newer version at the next look, never as a missed one.
std::uint64_t RingVersion(MessageRing& ring);
