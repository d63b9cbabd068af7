// A blank rather than a visible escape such as "\r": a browser shows a line break in a
// posted line as white space, so the blank is what the room saw; it keeps every value
// its length; and it can never pair with a neighbouring byte, where a backslash (0x5C)
// is a Shift_JIS trail byte and shows as a yen sign.
#include "eventlog/log_text.h"

#include <cstring>
#include <string_view>

#include "platform/shift_jis.h"

std::size_t ToLogText(const char* value, char (&out)[kFormatBufferSize]) {
    // One byte past the limit tells whether the character at the limit is whole.
    const std::string_view text(value, strnlen(value, kFormatBufferSize));
    const std::size_t length = CutAtCharacter(text, kFormatBufferSize - 1);
    for (std::size_t i = 0; i < length;) {
        const std::size_t bytes = CharacterLength(text, i);
        if (bytes == 2) {
            out[i] = text[i];
            out[i + 1] = text[i + 1];
        } else if (static_cast<unsigned char>(text[i]) < 0x20) {
            out[i] = ' ';
        } else {
            out[i] = IsLeadByte(text[i]) ? '?' : text[i];
        }
        i += bytes;
    }
    out[length] = '\0';
    return length;
}
