// What the operator's screens show of a line: a reference a browser made of a character
// its Shift_JIS form lacks comes back as the character, by the sample room's rule, and
// every other reference stays as typed.
#include "platform/screen_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace {

// 太郎 in code page 932.
constexpr const char* kTaroCp932 = "\x91\xBE\x98Y";

TEST(ScreenText, ReferencesByTheRoomsRule) {
    struct Case {
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {"&#128512;", "\xF0\x9F\x98\x80"},                          // 😀
        {"a&#128512;&#128512;b", "a\xF0\x9F\x98\x80\xF0\x9F\x98\x80" "b"},
        {"&&#128512;;", "&\xF0\x9F\x98\x80;"},
        {"&#169;", "\xC2\xA9"},                                     // ©: not in Shift_JIS
        {"&#0000169;", "\xC2\xA9"},                                 // seven digits
        // A family: emoji joined by U+200D, which is shown with them.
        {"&#128104;&#8205;&#128105;", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"},
        {"&#127988;&#917607;&#917631;", "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF"},  // a tag sequence
        // Stay as typed: below U+00A0, Shift_JIS's own, controls and format characters,
        // surrogates, private use, unassigned, separators, past U+10FFFF, U+FFFD.
        {"&#65;", "&#65;"},
        {"&#9;", "&#9;"},
        {"&#133;", "&#133;"},
        {"&#12354;", "&#12354;"},   // あ
        {"&#65374;", "&#65374;"},   // ～, which code page 932 decodes 0x8160 to
        {"&#65393;", "&#65393;"},   // half-width ｱ
        {"&#8238;", "&#8238;"},     // right-to-left override
        {"&#173;", "&#173;"},       // soft hyphen, a format character
        {"&#55357;", "&#55357;"},
        {"&#57344;", "&#57344;"},
        {"&#888;", "&#888;"},
        {"&#8232;", "&#8232;"},
        {"&#8233;", "&#8233;"},
        {"&#1114112;", "&#1114112;"},
        {"&#65533;", "&#65533;"},
        // Not a reference of the browser's form.
        {"&#12345678;", "&#12345678;"},
        {"&#x1F600;", "&#x1F600;"},
        {"&#128512", "&#128512"},
        {"&#;", "&#;"},
        {"& #128512;", "& #128512;"},
        {"&#", "&#"},
    };
    for (const Case& c : cases) EXPECT_EQ(ScreenText(c.typed), c.shown) << c.typed;
}

TEST(ScreenText, ShiftJisAroundAReferenceIsConverted) {
    const std::string typed = std::string(kTaroCp932) + "&#128512;" + kTaroCp932;
    EXPECT_EQ(ScreenText(typed),
              Cp932ToUtf8(kTaroCp932) + "\xF0\x9F\x98\x80" + Cp932ToUtf8(kTaroCp932));
    // A byte that does not decode is replaced as before, and the reference after it shown.
    EXPECT_EQ(ScreenText("\x80&#128512;"), "\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

TEST(ScreenText, ShiftJisHasWhatItsPairsDecodeTo) {
    EXPECT_TRUE(Cp932Has(U'あ'));
    EXPECT_TRUE(Cp932Has(U'ｱ'));
    EXPECT_TRUE(Cp932Has(U'髙'));   // an IBM extension, 0xFB 0xFC
    EXPECT_TRUE(Cp932Has(U'①'));   // NEC row 13
    EXPECT_FALSE(Cp932Has(U'©'));
    EXPECT_FALSE(Cp932Has(U'\U0001F600'));
    EXPECT_FALSE(Cp932Has(U'A'));  // ASCII is never sent as a reference
}

}  // namespace
