#include "platform/shift_jis.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CutAtCharacter, NeverSeparatesALeadByteFromItsTrailByte) {
    struct Case {
        std::string text;
        std::size_t limit, cut;
    };
    const Case cases[] = {
        {"abc", 5, 3},
        {"abc", 2, 2},
        {"a\x82\xA0", 2, 1},          // あ would lose its trail byte
        {"a\x82\xA0", 3, 3},
        {"\x82\xA0\x82\xA0", 3, 2},
        {"\x83\x5C\x83\x5C", 3, 2},   // ソ: the trail byte 0x5C is no character of its own
        {"\x82\x82\xA0", 2, 2},       // 0x82 0x82 is one character, then a lone 0xA0
        {"\x82<b", 1, 1},             // a lead byte before '<' stands alone
        {"\x82\x41", 1, 0},           // 0x41 is a trail byte after a lead byte
        {"\xA0\xA1\xDF", 2, 2},       // half-width kana are single bytes
        {"\xE0\x40\xFC\xFC", 3, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutAtCharacter(c.text, c.limit), c.cut) << c.text << " at " << c.limit;
    }
}

// Each end of each byte range, and the byte just past it: a range one byte too wide or
// too narrow shows here and nowhere in ordinary text.
TEST(CharacterLength, LeadAndTrailRangesEndExactlyWhereCodePage932Ends) {
    struct Case {
        unsigned char lead, trail;
        std::size_t length;
    };
    const Case cases[] = {
        // Lead bytes, before a trail byte.
        {0x80, 0x40, 1}, {0x81, 0x40, 2}, {0x9F, 0x40, 2}, {0xA0, 0x40, 1},
        {0xDF, 0x40, 1}, {0xE0, 0x40, 2}, {0xFC, 0x40, 2}, {0xFD, 0x40, 1},
        {0xFF, 0x40, 1},
        // Trail bytes, after a lead byte.
        {0x81, 0x3F, 1}, {0x81, 0x40, 2}, {0x81, 0x7E, 2}, {0x81, 0x7F, 1},
        {0x81, 0x80, 2}, {0x81, 0xFC, 2}, {0x81, 0xFD, 1}, {0x81, 0xFF, 1},
    };
    for (const Case& c : cases) {
        const char text[] = {static_cast<char>(c.lead), static_cast<char>(c.trail)};
        EXPECT_EQ(CharacterLength(std::string_view(text, 2), 0), c.length)
            << std::hex << static_cast<int>(c.lead) << " " << static_cast<int>(c.trail);
    }
}

}  // namespace
