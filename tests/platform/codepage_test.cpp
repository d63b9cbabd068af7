// Conversion for the screen: Japanese survives the round trip, and bytes that do not
// convert are replaced one by one without stopping the conversion.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// サーバー起動 in code page 932 and in UTF-8.
constexpr const char* kServerStartCp932 = "\x83T\x81[\x83o\x81[\x8B" "N\x93\xAE";
constexpr const char* kServerStartUtf8 = "\xE3\x82\xB5\xE3\x83\xBC\xE3\x83\x90\xE3\x83\xBC\xE8\xB5\xB7\xE5\x8B\x95";
constexpr const char* kFffd = "\xEF\xBF\xBD";

TEST(Codepage, JapaneseRoundTrip) {
    EXPECT_EQ(Cp932ToUtf8(kServerStartCp932), kServerStartUtf8);
    EXPECT_EQ(Utf8ToCp932(kServerStartUtf8), kServerStartCp932);
    EXPECT_EQ(Cp932ToUtf8(""), "");
    EXPECT_EQ(Cp932ToUtf8("plain <FONT>"), "plain <FONT>");

    // Longer than any internal chunk, with ASCII mixed in.
    std::string cp932;
    std::string utf8;
    for (int i = 0; i < 5000; ++i) {
        cp932 += kServerStartCp932 + std::string(" ");
        utf8 += kServerStartUtf8 + std::string(" ");
    }
    EXPECT_TRUE(Cp932ToUtf8(cp932) == utf8);
    EXPECT_TRUE(Utf8ToCp932(utf8) == cp932);
}

TEST(Codepage, BadBytesAreReplacedOneByOne) {
    const std::string f = kFffd;
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::vector<Case> towardsUtf8 = {
        {"\x80", f},
        {"a\xFF" "b", "a" + f + "b"},
        {"\xFD\xFE\xFF", f + f + f},
        {"\x81 x", f + " x"},                       // lead byte with a bad trail byte
        {std::string("\x83T\x81"), "\xE3\x82\xB5" + f},  // lead byte cut off at the end
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : towardsUtf8) EXPECT_EQ(Cp932ToUtf8(c.input), c.expected);

    const std::vector<Case> towardsCp932 = {
        {"\xF0\x9F\x98\x80!", "?!"},                // a character code page 932 lacks
        {"\xC3\x28", "?("},                         // broken sequence: one per bad byte
        {"\xE3\x81", "??"},                         // cut off at the end
        {"\xFF\xFE" "a", "??a"},
        {"\xE3\x82\xB5\xED\xA0\x80", "\x83T???"},   // an encoded surrogate is not UTF-8
    };
    for (const Case& c : towardsCp932) EXPECT_EQ(Utf8ToCp932(c.input), c.expected);
}

TEST(Codepage, HeldTextIsUtf8WhenItAlreadyIsAndCodePage932Otherwise) {
    struct Case {
        const char* name;
        std::string held;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {"ASCII", "logs/kestavor.log", "logs/kestavor.log"},
        {"code page 932", "\x83\x8D\x83O.txt", "ログ.txt"},
        {"UTF-8 by hand", "日誌.log", "日誌.log"},
        {"UTF-8 that also reads as code page 932", "日本.log", "日本.log"},
        {"Hangul, which code page 932 lacks", "한.log", "한.log"},
        {"neither", "a\x81", "a" + std::string(kFffd)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HeldTextToUtf8(c.held), c.utf8) << c.name;
        // A record names it in code page 932 whichever way it was written.
        EXPECT_TRUE(DecodesAsCp932(HeldTextForRecord(c.held))) << c.name;
    }
    EXPECT_EQ(HeldTextForRecord("日誌.log"), "\x93\xFA\x8E\x8F.log");
    EXPECT_EQ(HeldTextForRecord("\x83\x8D\x83O.txt"), "\x83\x8D\x83O.txt");
}

// Each edge of well-formed UTF-8: the lead bytes, the second byte's range after E0, ED,
// F0 and F4, the continuation bytes and a sequence cut off at the end. On the wrong side
// of an edge the held text is code page 932, which reads differently.
TEST(Codepage, HeldTextIsUtf8OnlyUpToEachEdgeOfTheEncoding) {
    struct Case {
        std::string bytes;
        bool utf8;
    };
    const std::vector<Case> cases = {
        {"\xC2\x80", true},         {"\xC1\xBF", false},  // overlong two-byte form
        {"\xDF\xBF", true},         {"\xE0\xA0\x80", true},
        {"\xE0\x9F\xBF", false},   // overlong three-byte form
        {"\xED\x9F\xBF", true},    {"\xED\xA0\x80", false},  // a surrogate
        {"\xEF\xBF\xBF", true},    {"\xF0\x90\x80\x80", true},
        {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte form
        {"\xF4\x8F\xBF\xBF", true}, {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE3\x81\x82", true},    {"\xE3\x81\x41", false},  // no continuation byte
        {"\xE3\x41\x82", false},   {"\xF0\x9F\x98\x41", false},
        {"\xE3\x81", false},         // cut off at the end
    };
    for (const Case& c : cases) {
        const std::string held = "log" + c.bytes;
        ASSERT_NE(Cp932ToUtf8(held), held) << "this case cannot tell the two apart";
        EXPECT_EQ(HeldTextToUtf8(held), c.utf8 ? held : Cp932ToUtf8(held))
            << testing::PrintToString(c.bytes);
    }
    // A text that ends inside a character, though the bytes after its end would finish it
    // (a read past the end shows under AddressSanitizer: the bytes are on the heap).
    const std::string whole = "logs/kestavor-\xE3\x81\x82";
    const std::string_view cut(whole.data(), whole.size() - 1);
    EXPECT_EQ(HeldTextToUtf8(cut), Cp932ToUtf8(cut));
}

// A character as the event log's records keep it: one byte, or a lead byte and a trail
// byte, that a strict decoder takes.
TEST(Codepage, IsCp932CharacterTakesWhatAStrictDecoderTakes) {
    struct Case {
        std::string character;
        bool decodes;
        const char* what;
    };
    const Case cases[] = {
        {"A", true, "ASCII"},
        {std::string(1, '\0'), true, "NUL is ASCII too"},
        {"\x5C", true, "0x5C, a yen sign in a Japanese font"},
        {"\x7F", true, "DEL"},
        {"\xA1", true, "the first half-width katakana"},
        {"\xDF", true, "the last half-width katakana"},
        {"\x80", false, "0x80"},
        {"\xA0", false, "0xA0"},
        {"\xFD", false, "0xFD"},
        {"\xFF", false, "0xFF"},
        {"\x81", false, "a lead byte alone"},
        {"\x82\xA0", true, "hiragana a"},
        {"\x87\x40", true, "NEC's circled one"},
        {"\xED\x40", true, "NEC's selection of IBM's kanji"},
        {"\xFA\x40", true, "IBM's small roman one"},
        {"\xFC\x4B", true, "the last assigned pair"},
        {"\xFC\x4C", false, "past the last assigned pair"},
        {"\x85\x40", false, "an unassigned row"},
        {"\x88\x9E", false, "an unassigned pair before the kanji"},
        {"\x81\x7F", false, "0x7F is no trail byte"},
        {"\x81\xFD", false, "0xFD is no trail byte"},
        {"", false, "nothing"},
        {"abc", false, "more than one character"},
    };
    for (const Case& c : cases) EXPECT_EQ(IsCp932Character(c.character), c.decodes) << c.what;
}

}  // namespace
