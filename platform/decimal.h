// How the system reads a number from text (a Content-Length header, a settings value):
// the classic text-to-integer conversion. Safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>

// One optional '+' or '-', then the leading decimal digits, accumulated in 32 unsigned
// bits so that an over-long number wraps instead of overflowing ("4294967295" reads as
// -1). Whatever follows the digits is ignored; no digits read as 0. Leading blanks are
// the caller's to skip, by its own rule.
inline std::int32_t WrappingInt32(std::string_view text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::uint32_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10u + static_cast<std::uint32_t>(text[at] - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}
