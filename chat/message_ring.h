// The room's history: the thirty newest chat lines, already HTML, newest first from
// `head`, each with what the operator is told of it (who posted it, from where, when,
// its plain text) under an id that stays with it while it is in the ring. Workers push
// and read at once; the ring lock is held only to copy, never across a send. A removed
// line leaves the ring as one that has not been filled that far yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/address_text.h"
#include "platform/thread_safety.h"

struct AddressPrefix;
struct OutputBuffer;

enum class RingLineKind { Entry, Talk };

// What a line is, beside its HTML: given at the push.
struct RingLineFacts {
    RingLineKind kind = RingLineKind::Talk;
    std::string_view name;      // the Name as decoded (Shift_JIS bytes)
    const char* address = "";   // the participant's address, as the Entry record names it
    std::time_t when = 0;
    std::string_view text;      // a talk line's Msg as decoded; empty for an entry
};

// One line as a reader copies it.
struct RingLineInfo {
    std::uint64_t id = 0;
    RingLineKind kind = RingLineKind::Talk;
    std::time_t when = 0;
    std::string name;
    std::string address;
    std::string text;  // plain text (the decoded Msg)
    std::string html;  // the line as the page shows it
};

// Everything the ring holds, as a hand-over to the next process carries it: the lines
// newest first, the id of the newest line ever pushed and the version.
struct RingState {
    std::vector<RingLineInfo> lines;
    std::uint64_t lastId = 0;
    std::uint64_t version = 0;
};

// The lines are reachable only through the functions below.
struct MessageRing {
    static constexpr int kSlots = 30;
    static constexpr int kShown = 20;
    static constexpr std::size_t kLineSize = 1024;

private:
    struct Slot {
        char line[kLineSize];
        std::size_t length;  // 0 with id 0: an empty slot
        std::uint64_t id;
        RingLineKind kind;
        std::time_t when;
        char name[kLineSize];
        std::size_t nameLength;
        char address[kAddressTextSize];
        char text[kLineSize];
        std::size_t textLength;
    };
    friend void PushRingLine(MessageRing& ring, const char* text, const RingLineFacts& facts);
    friend void AppendLogBlock(MessageRing& ring, OutputBuffer& out);
    friend std::uint64_t RingVersion(MessageRing& ring);
    friend std::vector<RingLineInfo> ListRingLines(MessageRing& ring);
    friend bool RemoveRingLine(MessageRing& ring, std::uint64_t id, RingLineInfo* removed);
    friend int RemoveRingLinesFrom(MessageRing& ring, const AddressPrefix& from);
    friend RingState CopyRingState(MessageRing& ring);
    friend void RestoreRingState(MessageRing& ring, const RingState& state);

    Mutex lock;  // the ring lock
    int head GUARDED_BY(lock) = 0;
    Slot slots[kSlots] GUARDED_BY(lock) = {};
    std::uint64_t version GUARDED_BY(lock) = 0;  // one more at every change of the lines
    std::uint64_t lastId GUARDED_BY(lock) = 0;   // the id of the newest line pushed
};

// Stores one line (each text cut to 1023 bytes, the name and Msg after a whole
// character) over the oldest, under the next id. nullptr does nothing.
void PushRingLine(MessageRing& ring, const char* text, const RingLineFacts& facts);

// Appends the twenty newest lines, each followed by "<BR>\r\n", to `out`: the snapshot
// is copied under the ring lock and sent only after it is released.
void AppendLogBlock(MessageRing& ring, OutputBuffer& out);

// A number that changes whenever the lines do (a push or a removal), so that a reader
// can tell that what it copied before is still what the ring holds. Read it before
// copying the lines: a change in between then shows as a newer version at the next look,
// never as a missed one.
std::uint64_t RingVersion(MessageRing& ring);

// Every line the ring holds, newest first (up to thirty: more than the page shows).
std::vector<RingLineInfo> ListRingLines(MessageRing& ring);

// Removing lines: the older lines move up and the ring is as one filled that far; the
// version changes when any went. RemoveRingLine removes the line `id` and says whether
// it was there (`removed`, when given, gets what it was); RemoveRingLinesFrom removes
// every line whose address lies in `from` and returns how many went.
bool RemoveRingLine(MessageRing& ring, std::uint64_t id, RingLineInfo* removed = nullptr);
int RemoveRingLinesFrom(MessageRing& ring, const AddressPrefix& from);

// The lines with the last id and the version, copied under one hold of the ring lock.
RingState CopyRingState(MessageRing& ring);

// The ring becomes `state` (its first kSlots lines, each cut as a push cuts it, newest
// first, the empty slots oldest), as a start that takes over the previous process's room
// does; the version goes on past the state's, so that no copy taken before looks current.
void RestoreRingState(MessageRing& ring, const RingState& state);
