// The formatter meets operator-written formats: every case here must stay inside the
// arguments given and inside the 1024-byte buffer.
#include "platform/format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The output buffer with guard bytes behind it, to see a write past the zero byte.
struct GuardedOutput {
    char out[kFormatBufferSize];
    char guard[64];
    GuardedOutput() {
        std::memset(out, 'X', sizeof out);
        std::memset(guard, 'G', sizeof guard);
    }
    bool GuardIntact() const {
        for (char c : guard)
            if (c != 'G') return false;
        return true;
    }
};

std::string Format(const char* format, std::vector<FormatArg> args) {
    GuardedOutput buffer;
    const std::size_t length = FormatText(buffer.out, format, args);
    EXPECT_TRUE(buffer.GuardIntact()) << format;
    EXPECT_EQ(length, std::strlen(buffer.out)) << format;
    return std::string(buffer.out, length);
}

struct Case {
    const char* format;
    std::vector<FormatArg> args;
    std::string expected;
};

TEST(FormatText, ConversionsFlagsWidthsAndPrecisions) {
    const std::vector<Case> cases = {
        {"%s &gt %s", {"Taro", "hello"}, "Taro &gt hello"},
        {"[\x93\xFC\x8E\xBA] %s", {"\x83T"}, "[\x93\xFC\x8E\xBA] \x83T"},  // [入室] サ
        {"%d/%i", {-42, 7}, "-42/7"},
        {"%d", {static_cast<long>(-2147483647L - 1)}, "-2147483648"},
        {"%5d|%-5d|%05d|%.3d", {42, 42, 42, 7}, "   42|42   |00042|007"},
        {"%+d|% d|%+d", {5, 5, -5}, "+5| 5|-5"},
        {"%x %X %#x %#X %u", {255, 255, 255, 255, -1}, "ff FF 0xff 0XFF 4294967295"},
        {"%u %x", {static_cast<long>(-2147483647L - 1), static_cast<long>(-2147483647L - 1)},
         "2147483648 80000000"},  // the most negative int as a 32-bit pattern too
        {"%ld %hd %lu %lld %hhd", {7L, 8, 9u, 10L, 11}, "7 8 9 10 11"},
        {"%#x|%#X|%-05d", {0, 0, 42}, "0|0|42   "},  // no prefix for 0; '-' beats '0'
        {"%c%c", {'O', 'K'}, "OK"},
        {"%6s|%-6s|%.2s|%6.2s", {"abc", "abc", "abc", "abc"}, "   abc|abc   |ab|    ab"},
        {"100%%", {}, "100%"},
        {"%s", {static_cast<const char*>(nullptr)}, "(null)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST(FormatText, HostileFormatsStayWithinTheArguments) {
    const std::vector<Case> cases = {
        // More conversions than arguments: the extra ones print nothing.
        {"%s and %s, %d", {"one"}, "one and , "},
        {"%d%s%c%x", {}, ""},
        // %n writes nothing anywhere and takes no argument; unknown letters show as is.
        {"%n%s", {"x"}, "nx"},
        {"%q%f%p%*d", {3}, "qfp*d"},
        // The other kind of argument: a text as a number reads 0, a number as a text
        // prints its digits.
        {"%d|%x|%s|%s", {"text", "text", 12, -3}, "0|0|12|-3"},
        {"%c", {"text"}, ""},
        // A '%' at the very end, alone or after flags and digits, prints nothing.
        {"100%", {}, "100"},
        {"ab%-08", {"x"}, "ab"},
        {"%l", {1}, ""},
        // Precisions past the buffer, and more digits than an int holds.
        {"%.99999999999999999999s", {"abc"}, "abc"},
        {"%.0d|%.0s", {0, "abc"}, "|"},
    };
    for (const Case& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST(FormatText, OutputIsCutAt1023Bytes) {
    const std::string long2000(2000, 'a');
    struct Long {
        const char* format;
        std::vector<FormatArg> args;
        char last;  // the 1023rd byte
    };
    const std::vector<Long> cases = {
        {"%s", {long2000.c_str()}, 'a'},
        {"<%s>%s", {long2000.c_str(), "tail"}, 'a'},
        {"%99999999s", {"x"}, 'x'},
        {"%99999999999999999999999d", {5}, '5'},
        {"%-99999999d|", {5}, ' '},
        {"%099999999d", {-5}, '5'},
        {"%.99999999d", {5}, '5'},
        {"%#99999999x", {255}, 'f'},
    };
    for (const Long& c : cases) {
        const std::string text = Format(c.format, c.args);
        ASSERT_EQ(text.size(), kFormatBufferSize - 1) << c.format;
        EXPECT_EQ(text.back(), c.last) << c.format;
    }
    EXPECT_EQ(Format("<%s>", {long2000.c_str()}), "<" + long2000.substr(0, 1022));
}

TEST(FormatText, TheCutNeverLeavesHalfACharacter) {
    std::string kana;  // あ, two bytes each
    for (int i = 0; i < 1000; ++i) kana += "\x82\xA0";
    const std::string odd = "a" + kana;
    const std::string x1022(1022, 'x'), x1021(1021, 'x');
    struct Cut {
        const char* format;
        const char* text;
        std::string expected;
    };
    const Cut cases[] = {
        {"%s", kana.c_str(), kana.substr(0, 1022)},      // byte 1022 is a lead byte
        {"%s", odd.c_str(), odd.substr(0, 1023)},        // here it is a trail byte
        {"%s\x82\xA0", x1022.c_str(), x1022},  // the format's own character at the limit
        {"%s\x82\xA0", x1021.c_str(), x1021 + "\x82\xA0"},
    };
    char out[kFormatBufferSize];
    for (const Cut& c : cases) {
        const FormatArg args[] = {c.text};
        FormattedText result = FormatInto(out, c.format, args);
        EXPECT_EQ(std::string(out), c.expected) << c.format;
        EXPECT_EQ(result.length, c.expected.size());
        EXPECT_EQ(result.cut, c.expected.size() < std::strlen(c.text) + 2) << c.format;
    }
    // Exactly 1023 bytes fit whole.
    const std::string x1023(1023, 'x'), x1024(1024, 'x');
    const FormatArg fits[] = {x1023.c_str()}, passes[] = {x1024.c_str()};
    EXPECT_FALSE(FormatInto(out, "%s", fits).cut);
    EXPECT_TRUE(FormatInto(out, "%s", passes).cut);
}

}  // namespace
