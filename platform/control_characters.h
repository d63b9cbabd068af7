// The control characters that a text shown to the operator (a terminal, a tab-separated
// record) must never carry raw: C0 and DEL as bytes, C1 as UTF-8, which some terminals
// obey too. Each view decides what it shows instead. Safe on any thread.
#pragma once

#include <cstddef>
#include <string_view>

inline bool IsC0OrDelete(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Whether `utf8[at]` starts a C1 control: U+0080 to U+009F, 0xC2 0x80 to 0xC2 0x9F.
inline bool StartsC1Control(std::string_view utf8, std::size_t at) {
    return static_cast<unsigned char>(utf8[at]) == 0xC2 && at + 1 < utf8.size() &&
           static_cast<unsigned char>(utf8[at + 1]) >= 0x80 &&
           static_cast<unsigned char>(utf8[at + 1]) <= 0x9F;
}
