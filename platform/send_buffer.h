// Gathers the pieces of one reply so that a page leaves in one or a few writes instead
// of one write per piece (small writes without TCP_NODELAY stall on delayed ACKs).
// Lives on the stack of the connection's worker; nothing is allocated. The reply's send
// bound (SendProgress) runs across all of its sends.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/socket_io.h"

struct SendBuffer {
    static constexpr std::size_t kCapacity = 32 * 1024;

    int connection;
    SendProgress reply;  // one reply's sends: its bound runs across all of them
    std::size_t used = 0;
    char data[kCapacity];

    explicit SendBuffer(int c) : connection(c) {}
};

// Appends bytes, sending what is held first whenever the buffer would overflow.
void Append(SendBuffer& out, std::string_view bytes);

// Makes sure `bytes` more can be appended without a send in between.
void Reserve(SendBuffer& out, std::size_t bytes);

// Sends what is held (SendAll) and empties the buffer.
void Flush(SendBuffer& out);
