#include "chat/html_escape.h"

std::size_t HtmlEscapeInto(std::string_view text, char* out, std::size_t outSize) {
    if (outSize == 0) return 0;
    std::size_t room = outSize - 1;
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size() && used < room; ++i) {
        std::string_view reference = HtmlReferenceFor(text[i]);
        if (reference.empty()) {
            out[used++] = text[i];
            continue;
        }
        // A reference that does not fit is cut too, as the formatter would cut it.
        for (std::size_t k = 0; k < reference.size() && used < room; ++k)
            out[used++] = reference[k];
    }
    out[used] = '\0';
    return used;
}
