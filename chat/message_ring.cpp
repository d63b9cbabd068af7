#include "chat/message_ring.h"

#include <cstring>

#include "platform/address_prefix.h"
#include "platform/output_buffer.h"
#include "platform/shift_jis.h"

namespace {

constexpr std::string_view kBreak = "<BR>\r\n";
// The block at its largest: every shown line at full length, each with its break.
constexpr std::size_t kLongestBlock =
    MessageRing::kShown * (MessageRing::kLineSize - 1 + kBreak.size());
// The block is copied into the send buffer under the ring lock, which must never wait
// for a send, so the largest block has to fit an empty buffer.
static_assert(kLongestBlock <= OutputBuffer::kCapacity);

// Copies `text` into `out` cut to `limit` bytes (after a whole character when
// `whole`), zero-terminated; returns the length.
std::size_t CopyCut(std::string_view text, char* out, std::size_t limit, bool whole) {
    const std::size_t length = whole ? CutAtCharacter(text, limit) : std::min(text.size(), limit);
    if (length > 0) std::memcpy(out, text.data(), length);  // an empty view may have no data
    out[length] = '\0';
    return length;
}

}  // namespace

void PushRingLine(MessageRing& ring, const char* text, const RingLineFacts& facts) {
    if (text == nullptr) return;
    constexpr std::size_t kLimit = MessageRing::kLineSize - 1;
    MutexLock hold(ring.lock);
    int head = ring.head - 1;
    if (head < 0) head = MessageRing::kSlots - 1;
    MessageRing::Slot& slot = ring.slots[head];
    slot.length = CopyCut(std::string_view(text, strnlen(text, kLimit)), slot.line, kLimit, false);
    slot.id = ++ring.lastId;
    slot.kind = facts.kind;
    slot.when = facts.when;
    slot.nameLength = CopyCut(facts.name, slot.name, kLimit, true);
    const char* address = facts.address ? facts.address : "";
    CopyCut(std::string_view(address, strnlen(address, kAddressTextSize - 1)), slot.address,
            kAddressTextSize - 1, false);
    slot.textLength = CopyCut(facts.text, slot.text, kLimit, true);
    ring.head = head;
    ++ring.version;
}

std::uint64_t RingVersion(MessageRing& ring) {
    MutexLock hold(ring.lock);
    return ring.version;
}

void AppendLogBlock(MessageRing& ring, OutputBuffer& out) {
    // Room for the whole block first, so that no send can happen while the lock is held.
    Reserve(out, kLongestBlock);

    MutexLock hold(ring.lock);
    char* next = out.data + out.used;
    int index = ring.head;
    for (int i = 0; i < MessageRing::kShown; ++i) {
        const std::size_t length = ring.slots[index].length;
        std::memcpy(next, ring.slots[index].line, length);
        next += length;
        std::memcpy(next, kBreak.data(), kBreak.size());
        next += kBreak.size();
        if (++index == MessageRing::kSlots) index = 0;
    }
    out.used = static_cast<std::size_t>(next - out.data);
}

std::vector<RingLineInfo> ListRingLines(MessageRing& ring) { return CopyRingState(ring).lines; }

RingState CopyRingState(MessageRing& ring) {
    RingState state;
    std::vector<RingLineInfo>& lines = state.lines;
    lines.reserve(MessageRing::kSlots);
    MutexLock hold(ring.lock);
    state.lastId = ring.lastId;
    state.version = ring.version;
    int index = ring.head;
    for (int i = 0; i < MessageRing::kSlots; ++i) {
        const MessageRing::Slot& slot = ring.slots[index];
        if (slot.id != 0) {
            lines.push_back({slot.id, slot.kind, slot.when,
                             std::string(slot.name, slot.nameLength), slot.address,
                             std::string(slot.text, slot.textLength),
                             std::string(slot.line, slot.length)});
        }
        if (++index == MessageRing::kSlots) index = 0;
    }
    return state;
}

void RestoreRingState(MessageRing& ring, const RingState& state) {
    constexpr std::size_t kLimit = MessageRing::kLineSize - 1;
    MutexLock hold(ring.lock);
    ring.head = 0;
    for (int i = 0; i < MessageRing::kSlots; ++i) {
        MessageRing::Slot& slot = ring.slots[i];
        slot = MessageRing::Slot{};
        if (static_cast<std::size_t>(i) >= state.lines.size()) continue;
        const RingLineInfo& line = state.lines[static_cast<std::size_t>(i)];
        slot.length = CopyCut(line.html, slot.line, kLimit, false);
        slot.id = line.id;
        slot.kind = line.kind;
        slot.when = line.when;
        slot.nameLength = CopyCut(line.name, slot.name, kLimit, true);
        CopyCut(line.address, slot.address, kAddressTextSize - 1, false);
        slot.textLength = CopyCut(line.text, slot.text, kLimit, true);
    }
    ring.lastId = state.lastId;
    ring.version = state.version + 1;
}

namespace {

// Removes every line `goes` picks, under the ring lock the caller holds. Walks newest to
// oldest, keeping each line that stays at the next place to fill, so that the kept lines
// keep their order and the empty slots end up oldest.
template <typename Slots, typename Goes>
int RemoveWhere(Slots& slots, int head, std::uint64_t& version, Goes goes, RingLineInfo* first) {
    int removed = 0;
    int read = head;
    int write = head;
    for (int i = 0; i < MessageRing::kSlots; ++i) {
        auto& slot = slots[read];
        if (slot.id != 0 && goes(slot)) {
            if (removed++ == 0 && first) {
                *first = {slot.id, slot.kind, slot.when, std::string(slot.name, slot.nameLength),
                          slot.address, std::string(slot.text, slot.textLength),
                          std::string(slot.line, slot.length)};
            }
        } else {
            if (write != read) slots[write] = slot;
            if (++write == MessageRing::kSlots) write = 0;
        }
        if (++read == MessageRing::kSlots) read = 0;
    }
    for (int i = 0; i < removed; ++i) {
        slots[write] = std::remove_reference_t<decltype(slots[0])>{};
        if (++write == MessageRing::kSlots) write = 0;
    }
    if (removed != 0) ++version;
    return removed;
}

}  // namespace

bool RemoveRingLine(MessageRing& ring, std::uint64_t id, RingLineInfo* removed) {
    MutexLock hold(ring.lock);
    return RemoveWhere(ring.slots, ring.head, ring.version,
                       [id](const auto& slot) { return slot.id == id; }, removed) != 0;
}

int RemoveRingLinesFrom(MessageRing& ring, const AddressPrefix& from) {
    MutexLock hold(ring.lock);
    return RemoveWhere(ring.slots, ring.head, ring.version,
                       [&from](const auto& slot) { return PrefixContains(from, slot.address); },
                       nullptr);
}
