#include "chat/message_ring.h"

#include <cstring>

#include "platform/send_buffer.h"

MessageRing& TheMessageRing() {
    // Leaked on purpose: workers still running at exit may read it.
    static MessageRing& ring = *new MessageRing;
    return ring;
}

void PushMessage(MessageRing& ring, const char* text) {
    if (text == nullptr) return;
    std::lock_guard<std::mutex> hold(ring.lock);
    int head = ring.head - 1;
    if (head < 0) head = MessageRing::kSlots - 1;
    std::size_t length = strnlen(text, MessageRing::kLineSize - 1);
    std::memcpy(ring.slots[head], text, length);
    ring.slots[head][length] = '\0';
    ring.lengths[head] = length;
    ring.head = head;
}

void AppendLogBlock(MessageRing& ring, SendBuffer& out) {
    static constexpr std::string_view kBreak = "<BR>\r\n";
    // Room for the whole block first, so that no send can happen while the lock is held.
    Reserve(out, MessageRing::kShown * MessageRing::kLineSize + MessageRing::kShown * kBreak.size());

    std::lock_guard<std::mutex> hold(ring.lock);
    char* next = out.data + out.used;
    int index = ring.head;
    for (int i = 0; i < MessageRing::kShown; ++i) {
        const char* slot = ring.slots[index];
        // A slot zeroed by hand shows as empty whatever length was kept for it.
        const std::size_t length = slot[0] == '\0' ? 0 : ring.lengths[index];
        std::memcpy(next, slot, length);
        next += length;
        std::memcpy(next, kBreak.data(), kBreak.size());
        next += kBreak.size();
        if (++index == MessageRing::kSlots) index = 0;
    }
    out.used = static_cast<std::size_t>(next - out.data);
}

void SendLogBlock(MessageRing& ring, int connection) {
    SendBuffer out(connection);
    AppendLogBlock(ring, out);
    Flush(out);
}
