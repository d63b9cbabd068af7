// Where a code page 932 (Shift_JIS) character begins and ends, for every place that
// cuts the system's texts: the formatter's 1023-byte limit, the ring lines' values and
// the event log's records. A cut made here never separates a lead byte from its trail
// byte. Pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <string_view>

inline bool IsLeadByte(char byte) {
    const unsigned char b = static_cast<unsigned char>(byte);
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

inline bool IsTrailByte(char byte) {
    const unsigned char b = static_cast<unsigned char>(byte);
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Bytes of the character starting at text[at]: 2 for a lead byte followed by a trail
// byte, 1 for anything else (a lead byte without a trail byte stands alone, as a
// decoder reads it). Characters are only found by reading from the start of a text.
inline std::size_t CharacterLength(std::string_view text, std::size_t at) {
    return IsLeadByte(text[at]) && at + 1 < text.size() && IsTrailByte(text[at + 1]) ? 2 : 1;
}

// The length of the longest prefix of `text` of at most `limit` bytes that ends where a
// character ends.
std::size_t CutAtCharacter(std::string_view text, std::size_t limit);
