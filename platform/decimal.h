// How the system reads a number from text (a Content-Length header, a settings value):
// the classic text-to-integer conversion, and whether the number it read fits. Safe on
// any thread.
#pragma once

#include <cstdint>
#include <string_view>

// A number as the classic conversion reads it: `wrapped` is its value in 32 bits with
// wrap-around, and `fits` says whether the number written lies in the signed 32-bit range
// (so that a setting can refuse "99999999999" instead of taking 1,215,752,191).
struct DecimalRead {
    std::int32_t wrapped = 0;
    bool fits = true;
};

// One optional '+' or '-', then the leading decimal digits, accumulated in 32 unsigned
// bits so that an over-long number wraps instead of overflowing ("4294967295" reads as
// -1). Whatever follows the digits is ignored; no digits read as 0. Leading blanks are
// the caller's to skip, by its own rule.
inline DecimalRead ReadDecimal(std::string_view text) {
    constexpr std::uint64_t kMostMagnitude = 2147483648u;  // of -2147483648
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::uint32_t value = 0;
    std::uint64_t magnitude = 0;  // held only up to just past the range
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const unsigned digit = static_cast<unsigned>(text[at] - '0');
        value = value * 10u + digit;
        if (magnitude <= kMostMagnitude) magnitude = magnitude * 10u + digit;
    }
    if (negative) value = 0u - value;
    return {static_cast<std::int32_t>(value),
            magnitude <= (negative ? kMostMagnitude : kMostMagnitude - 1)};
}

inline std::int32_t WrappingInt32(std::string_view text) { return ReadDecimal(text).wrapped; }
