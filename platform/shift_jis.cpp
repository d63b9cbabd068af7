/*
 * Finds a cut by stepping over whole characters from the text's start.
 */
#include "platform/shift_jis.h"

std::size_t CutAtCharacter(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t at = 0;
    // `at` never passes `limit`, which is below text.size(), so text[at] exists.
    for (;;) {
        const std::size_t next = at + CharacterLength(text, at);
        if (next > limit) return at;
        at = next;
    }
}
