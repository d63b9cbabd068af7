// The counted printf-style formatter. Operator formats are untrusted: every conversion
// checks that an argument is left, widths and precisions are clamped to the output's
// size while they are read, and the loop stops once the output is full.
#include "platform/format.h"

#include <climits>
#include <cstring>

#include "platform/shift_jis.h"

namespace {

constexpr std::size_t kTextLimit = kFormatBufferSize - 1;
// One byte past the limit is written (where the zero byte goes at the end), so that a
// cut can tell whether the character at the limit goes on past it.
constexpr std::size_t kCapacity = kTextLimit + 1;

struct Output {
    char* bytes;
    std::size_t used = 0;

    bool Full() const { return used >= kCapacity; }
    void Put(const char* text, std::size_t length) {
        if (length > kCapacity - used) length = kCapacity - used;
        std::memcpy(bytes + used, text, length);
        used += length;
    }
    void Repeat(char c, std::size_t count) {
        if (count > kCapacity - used) count = kCapacity - used;
        std::memset(bytes + used, c, count);
        used += count;
    }
};

struct Field {
    bool left = false, zero = false, alternate = false, space = false, plus = false;
    std::size_t width = 0;
    bool hasPrecision = false;
    std::size_t precision = 0;
};

// Digits of a width or precision; anything past the output's size means the same.
std::size_t ReadCount(const char*& p) {
    std::size_t count = 0;
    while (*p >= '0' && *p <= '9') {
        count = count * 10 + static_cast<std::size_t>(*p - '0');
        if (count > kTextLimit) count = kTextLimit;
        ++p;
    }
    return count;
}

void PutPadded(Output& out, const Field& field, const char* text, std::size_t length) {
    if (field.hasPrecision && field.precision < length) length = field.precision;
    const std::size_t pad = field.width > length ? field.width - length : 0;
    if (!field.left) out.Repeat(' ', pad);
    out.Put(text, length);
    if (field.left) out.Repeat(' ', pad);
}

// Writes `magnitude` in `base` at the end of `buffer`; returns the first digit.
char* Digits(unsigned long long magnitude, unsigned base, bool upper, char* end) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = end;
    do {
        *--p = set[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    return p;
}

void PutInteger(Output& out, const Field& field, char conversion, long long value) {
    const bool isSigned = conversion == 'd' || conversion == 'i';
    unsigned long long magnitude;
    const char* sign = "";
    if (isSigned) {
        magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                              : static_cast<unsigned long long>(value);
        sign = value < 0 ? "-" : field.plus ? "+" : field.space ? " " : "";
    } else if (value < 0 && value >= INT_MIN) {
        // A negative int shows as its 32-bit pattern, as the classic formatter did.
        magnitude = static_cast<unsigned>(static_cast<int>(value));
    } else {
        magnitude = static_cast<unsigned long long>(value);
    }
    const bool hex = conversion == 'x' || conversion == 'X';
    char buffer[24];
    char* end = buffer + sizeof buffer;
    const char* digits = Digits(magnitude, hex ? 16 : 10, conversion == 'X', end);
    std::size_t digitCount = static_cast<std::size_t>(end - digits);
    if (field.hasPrecision && field.precision == 0 && magnitude == 0) digitCount = 0;
    const char* prefix = hex && field.alternate && magnitude != 0
                             ? (conversion == 'X' ? "0X" : "0x") : "";
    const std::size_t head = std::strlen(sign) + std::strlen(prefix);
    std::size_t zeros = field.precision > digitCount ? field.precision - digitCount : 0;
    if (field.zero && !field.left && !field.hasPrecision && field.width > head + digitCount)
        zeros = field.width - head - digitCount;
    const std::size_t total = head + zeros + digitCount;
    const std::size_t pad = field.width > total ? field.width - total : 0;
    if (!field.left) out.Repeat(' ', pad);
    out.Put(sign, std::strlen(sign));
    out.Put(prefix, std::strlen(prefix));
    out.Repeat('0', zeros);
    out.Put(end - digitCount, digitCount);
    if (field.left) out.Repeat(' ', pad);
}

void PutText(Output& out, const Field& field, const FormatArg& arg) {
    if (arg.kind == FormatArg::Kind::Integer) {
        char buffer[24];
        char* end = buffer + sizeof buffer;
        const bool negative = arg.integer < 0;
        const unsigned long long magnitude =
            negative ? 0ULL - static_cast<unsigned long long>(arg.integer)
                     : static_cast<unsigned long long>(arg.integer);
        char* first = Digits(magnitude, 10, false, end);
        if (negative) *--first = '-';
        PutPadded(out, field, first, static_cast<std::size_t>(end - first));
        return;
    }
    const char* text = arg.text ? arg.text : "(null)";
    // Never look further into the text than the output can still show.
    const std::size_t length = strnlen(text, kCapacity);
    PutPadded(out, field, text, length);
}

}  // namespace

// Choices for formats the operator may write: "%s" of an integer prints its decimal
// text, a numeric conversion of a text reads 0, "%c" of 0 prints nothing (a zero byte
// would end the text early), a '%' at the very end prints nothing, and any other
// character after the flags and digits (such as 'n', '*', 'f') is printed as itself.
FormattedText FormatInto(char (&out)[kFormatBufferSize], const char* format,
                         std::span<const FormatArg> args) {
    Output output{out};
    std::size_t nextArg = 0;
    const char* p = format ? format : "";
    while (*p != '\0' && !output.Full()) {
        if (*p != '%') {
            output.Put(p++, 1);
            continue;
        }
        ++p;
        Field field;
        for (;; ++p) {
            if (*p == '-') field.left = true;
            else if (*p == '0') field.zero = true;
            else if (*p == '#') field.alternate = true;
            else if (*p == ' ') field.space = true;
            else if (*p == '+') field.plus = true;
            else break;
        }
        field.width = ReadCount(p);
        if (*p == '.') {
            ++p;
            field.hasPrecision = true;
            field.precision = ReadCount(p);
        }
        while (*p == 'l' || *p == 'h') ++p;
        const char conversion = *p;
        if (conversion == '\0') break;
        ++p;
        switch (conversion) {
        case 's': case 'd': case 'i': case 'u': case 'x': case 'X': case 'c': {
            if (nextArg >= args.size()) break;  // nothing left to print
            const FormatArg& arg = args[nextArg++];
            const long long value = arg.kind == FormatArg::Kind::Integer ? arg.integer : 0;
            if (conversion == 's') {
                PutText(output, field, arg);
            } else if (conversion == 'c') {
                const char c = static_cast<char>(value);
                PutPadded(output, field, &c, c == '\0' ? 0 : 1);
            } else {
                PutInteger(output, field, conversion, value);
            }
            break;
        }
        default:
            output.Put(&conversion, 1);  // "%%" and every letter we do not know
            break;
        }
    }
    const bool cut = output.used > kTextLimit;
    if (cut) output.used = CutAtCharacter(std::string_view(out, output.used), kTextLimit);
    out[output.used] = '\0';
    return {output.used, cut};
}
