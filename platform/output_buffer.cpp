// Pieces larger than the buffer go out directly once what is held has gone, so their
// order is always kept.
#include "platform/output_buffer.h"

#include <cstring>

void Flush(OutputBuffer& out) {
    if (out.used > 0) out.drain(out, out.data, out.used);
    out.used = 0;
}

void Reserve(OutputBuffer& out, std::size_t bytes) {
    if (bytes > OutputBuffer::kCapacity - out.used) Flush(out);
}

void Append(OutputBuffer& out, std::string_view bytes) {
    if (bytes.size() > OutputBuffer::kCapacity - out.used) {
        Flush(out);
        if (bytes.size() > OutputBuffer::kCapacity) {
            out.drain(out, bytes.data(), bytes.size());
            return;
        }
    }
    if (!bytes.empty()) std::memcpy(out.data + out.used, bytes.data(), bytes.size());
    out.used += bytes.size();
}
