// Gathers the pieces of one reply so that it leaves in one or a few writes instead of one
// write per piece (small writes without TCP_NODELAY stall on delayed ACKs), without
// knowing where it goes: whoever makes the buffer gives it the drain that takes what is
// held (a socket's sends: SendBuffer). Lives on the stack of the connection's worker;
// nothing is allocated.
#pragma once

#include <cstddef>
#include <string_view>

struct OutputBuffer {
    static constexpr std::size_t kCapacity = 32 * 1024;
    // Takes `length` bytes the buffer gives up, in order.
    using Drain = void (*)(OutputBuffer& self, const char* data, std::size_t length);

    explicit OutputBuffer(Drain d) : drain(d) {}
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    Drain drain;
    std::size_t used = 0;
    char data[kCapacity];
};

// Appends bytes, draining what is held first whenever the buffer would overflow; a piece
// larger than the buffer goes to the drain directly, after what was held.
void Append(OutputBuffer& out, std::string_view bytes);

// Makes sure `bytes` more can be appended without a drain in between.
void Reserve(OutputBuffer& out, std::size_t bytes);

// Drains what is held and empties the buffer.
void Flush(OutputBuffer& out);
