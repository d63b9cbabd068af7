#include "chat/message_ring.h"

#include <cstring>

#include "platform/send_buffer.h"

namespace {

constexpr std::string_view kBreak = "<BR>\r\n";
// The block at its largest: every shown line at full length, each with its break.
constexpr std::size_t kLongestBlock =
    MessageRing::kShown * (MessageRing::kLineSize - 1 + kBreak.size());
// The block is copied into the send buffer under the ring lock, which must never wait
// for a send, so the largest block has to fit an empty buffer.
static_assert(kLongestBlock <= SendBuffer::kCapacity);

}  // namespace

MessageRing& TheMessageRing() {
    // Leaked on purpose: workers still running at exit may use it.
    static MessageRing& ring = *new MessageRing;
    return ring;
}

void PushMessage(MessageRing& ring, const char* text) {
    if (text == nullptr) return;
    MutexLock hold(ring.lock);
    int head = ring.head - 1;
    if (head < 0) head = MessageRing::kSlots - 1;
    std::size_t length = strnlen(text, MessageRing::kLineSize - 1);
    std::memcpy(ring.slots[head], text, length);
    ring.slots[head][length] = '\0';
    ring.lengths[head] = length;
    ring.head = head;
    ++ring.version;
}

std::uint64_t RingVersion(MessageRing& ring) {
    MutexLock hold(ring.lock);
    return ring.version;
}

void AppendLogBlock(MessageRing& ring, SendBuffer& out) {
    // Room for the whole block first, so that no send can happen while the lock is held.
    Reserve(out, kLongestBlock);

    MutexLock hold(ring.lock);
    char* next = out.data + out.used;
    int index = ring.head;
    for (int i = 0; i < MessageRing::kShown; ++i) {
        const std::size_t length = ring.lengths[index];
        std::memcpy(next, ring.slots[index], length);
        next += length;
        std::memcpy(next, kBreak.data(), kBreak.size());
        next += kBreak.size();
        if (++index == MessageRing::kSlots) index = 0;
    }
    out.used = static_cast<std::size_t>(next - out.data);
}
