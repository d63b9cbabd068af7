// The UTF-8 byte order mark (EF BB BF) that an editor saving in UTF-8 may put at the start
// of a text file. The operator's files (the settings, the refusal file) take it as part of
// no line, so that it never hides their first line. Pure, safe on any thread.
#pragma once

#include <cstddef>
#include <string_view>

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The bytes of the mark at the start of `bytes`: its 3, or 0 when there is none.
inline std::size_t ByteOrderMarkLength(std::string_view bytes) {
    return bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}
