// A blank rather than a visible escape such as "\r": a browser shows a line break in a
// posted line as white space, so the blank is what the room saw; it keeps every value
// its length; and it can never pair with a neighbouring byte, where a backslash (0x5C)
// is a Shift_JIS trail byte and shows as a yen sign.
#include "eventlog/log_text.h"

#include <string_view>

#include "platform/codepage.h"
#include "platform/shift_jis.h"

std::size_t LogTextInto(std::string_view value, char* out, std::size_t outSize) {
    if (outSize == 0) return 0;
    // Characters are read within the cut, so that the last one never reaches past it.
    const std::string_view text = value.substr(0, CutAtCharacter(value, outSize - 1));
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t bytes = CharacterLength(text, i);
        if (bytes == 2 && IsCp932Character(text.substr(i, 2))) {
            out[i] = text[i];
            out[i + 1] = text[i + 1];
            i += 2;
            continue;
        }
        // An unassigned pair's trail byte is read afresh, as a decoder goes on after it.
        if (static_cast<unsigned char>(text[i]) < 0x20) out[i] = ' ';
        else out[i] = bytes == 1 && IsCp932Character(text.substr(i, 1)) ? text[i] : '?';
        ++i;
    }
    out[text.size()] = '\0';
    return text.size();
}
