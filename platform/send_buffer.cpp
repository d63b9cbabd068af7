#include "platform/send_buffer.h"

namespace {

void SendDrained(OutputBuffer& self, const char* data, std::size_t length) {
    SendBuffer& out = static_cast<SendBuffer&>(self);
    SendAll(out.connection, data, length, out.reply);
}

}  // namespace

SendBuffer::SendBuffer(int c) : OutputBuffer(&SendDrained), connection(c) {}
