// Arbitrary operator formats with arbitrary arguments through FormatText. The
// arguments live in allocations of exactly their size, so reading past the last
// argument or past a text's zero byte is caught by the address sanitizer; the output
// must be zero-terminated, at most 1023 bytes, and as long as reported. When the format
// uses only "%s" and "%d" (with '-', '0', width and precision) and the arguments match
// it one for one, the output must equal the C library's, cut to 1023 bytes, or to 1022
// where byte 1022 would be the lead byte of a Shift_JIS character.
//
// Input: byte 0 holds the argument count (low 3 bits) and, in bit 3, whether a missing
// text (nullptr) replaces the first text argument; per argument a kind byte (bit 0 set:
// text, then a length byte and that many bytes; clear: a 4-byte little-endian int);
// the format is what remains, up to a zero byte.

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "fuzz/fuzz_entries.h"
#include "fuzz/fuzz_support.h"
#include "platform/format.h"

namespace {

struct Conversion {
    std::string conversion;  // e.g. "%-5.2s"
    char letter;       // 's', 'd' or '%'
};

// The format as literal text and conversions, or nothing when it uses more than the
// plain forms whose meaning the C library defines the same way.
std::optional<std::vector<Conversion>> PlainConversions(std::string_view format) {
    std::vector<Conversion> parts;
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            std::size_t next = format.find('%', i);
            if (next == std::string_view::npos) next = format.size();
            parts.push_back({std::string(format.substr(i, next - i)), 0});
            i = next;
            continue;
        }
        std::size_t start = i++;
        bool minus = false, zero = false;
        while (i < format.size() && (format[i] == '-' || format[i] == '0')) {
            (format[i] == '-' ? minus : zero) = true;
            ++i;
        }
        std::size_t digits = 0;
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) ++i, ++digits;
        bool precision = false;
        if (i < format.size() && format[i] == '.') {
            precision = true;
            ++i;
            std::size_t precisionDigits = 0;
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
                ++i, ++precisionDigits;
            }
            if (precisionDigits == 0 || precisionDigits > 3) return std::nullopt;
        }
        if (i >= format.size() || digits > 3) return std::nullopt;
        char letter = format[i++];
        std::string conversion(format.substr(start, i - start));
        if (letter == '%') {
            if (conversion != "%%") return std::nullopt;
        } else if (letter == 's') {
            if (zero) return std::nullopt;
        } else if (letter == 'd') {
            if (zero && (minus || precision)) return std::nullopt;
        } else {
            return std::nullopt;
        }
        parts.push_back({conversion, letter});
    }
    return parts;
}

bool Lead(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
bool Trail(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    return (b >= 0x40 && b <= 0xFC) && b != 0x7F;
}

// Where a text longer than 1023 bytes is cut: reading from the start, a lead byte
// followed by a trail byte is one character, and the 1023rd byte may not be the first
// half of one.
std::size_t CutPoint(std::string_view text) {
    if (text.size() <= 1023) return text.size();
    bool secondHalf = false;  // text[i] is the trail byte of the character before it
    for (std::size_t i = 0; i < 1022; ++i) secondHalf = !secondHalf && Lead(text[i]) && Trail(text[i + 1]);
    return !secondHalf && Lead(text[1022]) && Trail(text[1023]) ? 1022 : 1023;
}

std::string Expected(const std::vector<Conversion>& parts, const std::vector<FormatArg>& args) {
    std::string out;
    std::size_t next = 0;
    for (const Conversion& part : parts) {
        if (part.letter == 0) {
            out += part.conversion;
        } else if (part.letter == '%') {
            out += '%';
        } else {
            const FormatArg& arg = args[next++];
            int length = part.letter == 's'
                             ? std::snprintf(nullptr, 0, part.conversion.c_str(), arg.text)
                             : std::snprintf(nullptr, 0, part.conversion.c_str(), static_cast<int>(arg.integer));
            std::string piece(static_cast<std::size_t>(length) + 1, '\0');
            if (part.letter == 's') std::snprintf(piece.data(), piece.size(), part.conversion.c_str(), arg.text);
            else std::snprintf(piece.data(), piece.size(), part.conversion.c_str(), static_cast<int>(arg.integer));
            piece.pop_back();
            out += piece;
        }
        if (out.size() > 1023) break;
    }
    return out.substr(0, CutPoint(out));
}

bool ArgumentsMatch(const std::vector<Conversion>& parts, const std::vector<FormatArg>& args) {
    std::size_t next = 0;
    for (const Conversion& part : parts) {
        if (part.letter != 's' && part.letter != 'd') continue;
        if (next >= args.size()) return false;
        const FormatArg& arg = args[next++];
        bool text = arg.kind == FormatArg::Kind::Text;
        if (text != (part.letter == 's') || (text && arg.text == nullptr)) return false;
    }
    return next == args.size();
}

}  // namespace

std::string FuzzFormat(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return {};
    std::size_t count = data[0] & 7;
    bool nullText = (data[0] & 8) != 0;
    std::size_t at = 1;

    std::vector<std::unique_ptr<char[]>> texts;
    std::vector<FormatArg> args;
    args.reserve(count);  // exactly as many as there are, so a read past them is caught
    for (std::size_t k = 0; k < count; ++k) {
        if (at >= size) return {};
        bool text = data[at++] & 1;
        if (text) {
            if (at >= size) return {};
            std::size_t length = data[at++];
            length = std::min(length, size - at);
            std::string_view bytes(reinterpret_cast<const char*>(data) + at, length);
            at += length;
            bytes = bytes.substr(0, bytes.find('\0'));
            auto copy = std::make_unique<char[]>(bytes.size() + 1);
            std::memcpy(copy.get(), bytes.data(), bytes.size());
            copy[bytes.size()] = '\0';
            const char* pointer = copy.get();
            if (nullText) {
                pointer = nullptr;
                nullText = false;
            }
            args.emplace_back(pointer);
            texts.push_back(std::move(copy));
        } else {
            if (size - at < 4) return {};
            std::uint32_t bits = data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) |
                                 (std::uint32_t{data[at + 3]} << 24);
            at += 4;
            args.emplace_back(static_cast<int>(bits));
        }
    }
    std::string_view rest(reinterpret_cast<const char*>(data) + at, size - at);
    rest = rest.substr(0, rest.find('\0'));
    auto format = std::make_unique<char[]>(rest.size() + 1);
    std::memcpy(format.get(), rest.data(), rest.size());
    format[rest.size()] = '\0';

    auto storage = std::make_unique<char[]>(kFormatBufferSize);
    auto& out = *reinterpret_cast<char(*)[kFormatBufferSize]>(storage.get());
    std::size_t written = FormatText(out, format.get(), std::span<const FormatArg>(args));
    if (written > 1023 || out[written] != '\0' || std::strlen(out) != written) {
        return "FormatText reported " + std::to_string(written) + " bytes for '" +
               fuzzsupport::Visible(rest) + "'";
    }

    auto parts = PlainConversions(rest);
    if (parts && ArgumentsMatch(*parts, args)) {
        std::string expected = Expected(*parts, args);
        if (expected != out) {
            return "FormatText('" + fuzzsupport::Visible(rest) + "') gave '" +
                   fuzzsupport::Visible(out) + "', expected '" + fuzzsupport::Visible(expected) + "'";
        }
    }
    return {};
}
