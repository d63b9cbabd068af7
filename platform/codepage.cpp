// Code page 932 <-> UTF-8 through iconv. A byte that does not convert is replaced and
// skipped, so every call ends after at most one step per input byte.
#include "platform/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <bitset>

#include "platform/shift_jis.h"

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0. Overlong
// forms, surrogates and values past U+10FFFF are not well-formed.
std::size_t Utf8SequenceLength(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned lead = at(0);
    if (lead < 0x80) return 1;
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || length > bytes.size()) return 0;
    // The second byte's range depends on the lead byte.
    const unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((at(i) & 0xC0) != 0x80) return 0;
    return length;
}

// Converts with `cd`; each input position iconv refuses is replaced by `replacement`,
// skipping `skip(rest)` bytes (at least one).
template <typename Skip>
std::string Convert(const char* to, const char* from, std::string_view input,
                    std::string_view replacement, Skip skip) {
    std::string output;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter installed: keep ASCII, replace the rest; still never fails.
        for (char c : input) {
            if (static_cast<unsigned char>(c) < 0x80) output += c;
            else output += replacement;
        }
        return output;
    }
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char chunk[4096];
    while (inLeft > 0) {
        char* out = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
        output.append(chunk, sizeof chunk - outLeft);
        if (result != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or a sequence cut short at the end (EINVAL): replace and move on.
        std::size_t bad = skip(std::string_view(in, inLeft));
        if (bad == 0 || bad > inLeft) bad = 1;
        output += replacement;
        in += bad;
        inLeft -= bad;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return output;
}

// Which characters the converter decodes, asked once for every byte and every lead-trail
// pair (about 11,000 conversions), so that a check is then a table look-up; and which
// code points the half-width katakana and the pairs decode to (all in the first plane).
class Cp932Characters {
public:
    Cp932Characters() {
        iconv_t cd = iconv_open("UTF-16LE", "CP932");
        const bool converter = cd != reinterpret_cast<iconv_t>(-1);
        for (int first = 0; first < 256; ++first) {
            const char lead = static_cast<char>(first);
            if (!IsLeadByte(lead)) {
                const unsigned char b = static_cast<unsigned char>(first);
                const bool kana = b >= 0xA1 && b <= 0xDF;
                valid_[Index(lead, 0)] = converter ? Decodes(cd, &lead, 1, kana)
                                                   : b < 0x80 || kana;
                continue;
            }
            for (int second = 0; second < 256; ++second) {
                const char pair[2] = {lead, static_cast<char>(second)};
                if (!IsTrailByte(pair[1])) continue;
                valid_[Index(lead, pair[1])] = !converter || Decodes(cd, pair, 2, true);
            }
        }
        if (converter) iconv_close(cd);
    }

    bool Valid(std::string_view character) const {
        if (character.size() == 1) return valid_[Index(character[0], 0)];
        return character.size() == 2 && valid_[Index(character[0], character[1])];
    }

    bool Has(char32_t code) const { return code < decoded_.size() && decoded_[code]; }

private:
    static std::size_t Index(char first, char second) {
        return static_cast<unsigned char>(first) * 256u + static_cast<unsigned char>(second);
    }

    // Whether `bytes` decode whole; `note` also keeps the one code unit they decode to.
    bool Decodes(iconv_t cd, const char* bytes, std::size_t length, bool note) {
        char* in = const_cast<char*>(bytes);
        std::size_t inLeft = length;
        unsigned char unit[8];
        char* out = reinterpret_cast<char*>(unit);
        std::size_t outLeft = sizeof unit;
        const std::size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
        const bool whole = result != static_cast<std::size_t>(-1) && inLeft == 0;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (whole && note && sizeof unit - outLeft == 2) decoded_[unit[0] | unit[1] << 8] = true;
        return whole;
    }

    std::bitset<256 * 256> valid_;
    std::bitset<0x10000> decoded_;
};

const Cp932Characters& TheCp932Characters() {
    // Built on first use; a function-local static is initialised thread-safely.
    static const Cp932Characters characters;
    return characters;
}

}  // namespace

bool IsCp932Character(std::string_view character) {
    return TheCp932Characters().Valid(character);
}

bool Cp932Has(char32_t code) { return TheCp932Characters().Has(code); }

std::string Cp932ToUtf8(std::string_view cp932) {
    return Convert("UTF-8", "CP932", cp932, kReplacementUtf8,
                   [](std::string_view) -> std::size_t { return 1; });
}

std::string HeldTextToUtf8(std::string_view held) {
    // Code page 932 text is hardly ever well-formed UTF-8: its lead bytes 0x81-0x9F and
    // its half-width katakana are UTF-8 continuation bytes or need them after them.
    std::string_view rest = held;
    while (!rest.empty()) {
        const std::size_t length = Utf8SequenceLength(rest);
        if (length == 0) return Cp932ToUtf8(held);
        rest.remove_prefix(length);
    }
    return std::string(held);
}

std::string HeldTextForRecord(std::string_view held) { return Utf8ToCp932(HeldTextToUtf8(held)); }

std::string Utf8ToCp932(std::string_view utf8) {
    // A well-formed character code page 932 lacks becomes one '?', a broken byte one each.
    return Convert("CP932", "UTF-8", utf8, "?", [](std::string_view rest) {
        return Utf8SequenceLength(rest);
    });
}
