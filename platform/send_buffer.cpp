// Gathering of a reply's pieces into few sends; pieces larger than the buffer go out
// directly once what is held has been sent, so their order is always kept.
#include "platform/send_buffer.h"

#include <cstring>

void Flush(SendBuffer& out) {
    if (out.used > 0) SendAll(out.connection, out.data, out.used, out.reply);
    out.used = 0;
}

void Reserve(SendBuffer& out, std::size_t bytes) {
    if (bytes > SendBuffer::kCapacity - out.used) Flush(out);
}

void Append(SendBuffer& out, std::string_view bytes) {
    if (bytes.size() > SendBuffer::kCapacity - out.used) {
        Flush(out);
        if (bytes.size() > SendBuffer::kCapacity) {
            SendAll(out.connection, bytes.data(), bytes.size(), out.reply);
            return;
        }
    }
    if (!bytes.empty()) std::memcpy(out.data + out.used, bytes.data(), bytes.size());
    out.used += bytes.size();
}
