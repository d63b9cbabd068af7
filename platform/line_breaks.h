// Where a message's lines end: at CR LF, at a lone CR and at a lone LF, one line break
// each. The event log counts a view's lines by this rule and every view shows them by
// it, so that auto-clear counts what the operator sees. Safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The bytes of the line break that starts at text[at]: 2 for CR LF, 1 for a lone CR or
// a lone LF, 0 when text[at] starts none. `at` must be inside `text`.
inline std::size_t LineBreakAt(std::string_view text, std::size_t at) {
    if (text[at] == '\n') return 1;
    if (text[at] != '\r') return 0;
    return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
}

// `text` with each of its line breaks as one LF, as the views show them (a bare CR left
// in place would start no new line on a screen).
inline std::string WithLineFeeds(std::string_view text) {
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const std::size_t lineBreak = LineBreakAt(text, i)) {
            lines.push_back('\n');
            i += lineBreak - 1;
        } else {
            lines.push_back(text[i]);
        }
    }
    return lines;
}
