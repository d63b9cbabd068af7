#include "platform/screen_text.h"

#include <unicode/uchar.h>

#include "platform/codepage.h"

namespace {

// The reference's decimal digits are at most seven, so the number fits and overflows
// nothing; U+10FFFF is the last code point.
constexpr std::size_t kMostDigits = 7;
constexpr char32_t kLastCodePoint = 0x10FFFF;

bool IsEmojiJoiner(char32_t code) {
    return code == 0x200D || (code >= 0xE0020 && code <= 0xE007F);
}

// Whether a browser would have sent `code` as a reference and a screen may show it.
bool ShownAsCharacter(char32_t code) {
    if (code < 0xA0 || code > kLastCodePoint) return false;
    switch (u_charType(static_cast<UChar32>(code))) {
    case U_CONTROL_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return false;
    case U_FORMAT_CHAR:
        if (!IsEmojiJoiner(code)) return false;
        break;
    default:
        break;
    }
    // U+FFFD stands for a byte that did not decode; shown, it would look like one.
    return code != 0xFFFD && !Cp932Has(code);
}

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (code & 0x3F));
}

// The reference at text[at] ("&#" seen there): its length and code point, or 0.
std::size_t ReferenceAt(std::string_view text, std::size_t at, char32_t& code) {
    std::size_t end = at + 2;
    code = 0;
    while (end < text.size() && end - (at + 2) < kMostDigits && text[end] >= '0' &&
           text[end] <= '9') {
        code = code * 10 + static_cast<char32_t>(text[end] - '0');
        ++end;
    }
    if (end == at + 2 || end >= text.size() || text[end] != ';') return 0;
    return end + 1 - at;
}

}  // namespace

std::string ScreenText(std::string_view cp932) {
    const std::string utf8 = Cp932ToUtf8(cp932);
    std::string shown;
    shown.reserve(utf8.size());
    std::size_t copied = 0;
    for (std::size_t at = utf8.find("&#"); at != std::string::npos; at = utf8.find("&#", at)) {
        char32_t code = 0;
        const std::size_t length = ReferenceAt(utf8, at, code);
        if (length == 0 || !ShownAsCharacter(code)) {
            at += 1;
            continue;
        }
        shown.append(utf8, copied, at - copied);
        AppendUtf8(shown, code);
        at += length;
        copied = at;
    }
    shown.append(utf8, copied, std::string::npos);
    return shown;
}
