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

}  // namespace
