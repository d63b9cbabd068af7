/*
 * Escapes text in one pass, copying a reference or a whole character per step until one does not
 * fit.
 */
#include "chat/html_escape.h"

#include <cstring>

#include "platform/shift_jis.h"

std::size_t HtmlEscapeInto(std::string_view text, char* out, std::size_t outSize) {
    // Without this, outSize - 1 would wrap around to a huge room.
    if (outSize == 0) return 0;
    const std::size_t room = outSize - 1;
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size();) {
        // None of the four bytes is a trail byte, so no character holds one.
        const std::string_view reference = HtmlReferenceFor(text[i]);
        const std::size_t length = reference.empty() ? CharacterLength(text, i) : 1;
        const std::string_view piece = reference.empty() ? text.substr(i, length) : reference;
        // With outSize 6, "a&" stops after "a": the 5-byte reference exceeds the 4 bytes left.
        if (piece.size() > room - used) break;
        std::memcpy(out + used, piece.data(), piece.size());
        used += piece.size();
        i += length;
    }
    out[used] = '\0';
    return used;
}
