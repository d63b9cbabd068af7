// The printf-style formatter used for every operator format and log message.
// Formats come from the settings file, so the argument list is counted: a conversion
// with no argument left prints nothing, and nothing is ever read past the arguments
// given. Output is cut to 1023 bytes plus the zero byte, where a Shift_JIS character
// ends. Safe on any thread.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>

inline constexpr std::size_t kFormatBufferSize = 1024;

// One argument of a format: a text ("%s") or a signed integer ("%d").
struct FormatArg {
    enum class Kind { Text, Integer } kind;
    const char* text;  // Kind::Text; nullptr prints as "(null)"
    long long integer; // Kind::Integer

    FormatArg(const char* t) : kind(Kind::Text), text(t), integer(0) {}
    FormatArg(int i) : kind(Kind::Integer), text(nullptr), integer(i) {}
    FormatArg(unsigned i) : kind(Kind::Integer), text(nullptr), integer(i) {}
    FormatArg(long i) : kind(Kind::Integer), text(nullptr), integer(i) {}
};

struct FormattedText {
    std::size_t length;  // text bytes written
    bool cut;            // the whole text would have been longer than 1023 bytes
};

// Formats into `out` (always zero-terminated, at most 1023 text bytes). Understands
// %s %d %i %u %x %X %c %%, the flags '-' '0' '#' ' ' '+', a width and a precision
// (digits or '*'-free), and the size prefixes l, h; any other letter after '%' is
// printed as itself, as the classic formatter did. A text longer than 1023 bytes is cut
// after its last whole character within them, so a cut never leaves half a character.
FormattedText FormatInto(char (&out)[kFormatBufferSize], const char* format,
                         std::span<const FormatArg> args);

// The same, for callers that need only the length.
inline std::size_t FormatText(char (&out)[kFormatBufferSize], const char* format,
                              std::span<const FormatArg> args) {
    return FormatInto(out, format, args).length;
}

inline std::size_t FormatText(char (&out)[kFormatBufferSize], const char* format,
                              std::initializer_list<FormatArg> args) {
    return FormatText(out, format, std::span<const FormatArg>(args.begin(), args.size()));
}

// The same, as a string, for a record that is built before it is logged or printed.
inline std::string FormattedString(const char* format, std::initializer_list<FormatArg> args) {
    char out[kFormatBufferSize];
    const std::size_t length = FormatText(out, format, args);
    return std::string(out, length);
}
