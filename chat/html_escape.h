// Escapes & < > " as named character references wherever a form value goes into HTML.
// Safe on Shift_JIS text: no trail byte takes one of these four values.
#pragma once

#include <cstddef>
#include <string_view>

// The reference that stands for `byte`, or an empty view when the byte stands for itself.
inline std::string_view HtmlReferenceFor(char byte) {
    switch (byte) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return {};
    }
}

// `text` escaped into a caller's buffer, cut to outSize - 1 bytes exactly (as a longer
// text would be cut later by the 1023-byte formatter) and zero-terminated; returns the
// bytes written. Allocates nothing, for the request path.
std::size_t HtmlEscapeInto(std::string_view text, char* out, std::size_t outSize);
