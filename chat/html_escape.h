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

// `text` escaped into a caller's buffer, zero-terminated; returns the bytes written. A
// text whose escape passes outSize - 1 bytes is cut after the last whole piece that
// fits: a reference is written whole or not at all, and so is a Shift_JIS character.
// Allocates nothing, for the request path.
std::size_t HtmlEscapeInto(std::string_view text, char* out, std::size_t outSize);
