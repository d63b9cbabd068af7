#include "chat/trip_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "chat/trip_names.h"
#include "platform/codepage.h"

namespace {

std::string Sjis(std::string_view utf8) { return Utf8ToCp932(utf8); }

TripKey CountingKey() {
    TripKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i);
    return key;
}

// The code of a name: what follows the "◆" of its shown text.
std::string CodeOf(std::string_view typed, const TripKey& key) {
    return std::string(TripCode(NameWithTrip(typed, &key)));
}

TEST(TripCode, NamesAsTheyAreShownAndCarried) {
    const TripKey key = CountingKey();
    const std::string mark(kTripMark);
    // Worked out apart from the code, with Python's hmac: HMAC-SHA256(key, "pass\0" +
    // secret) gives the pass (20 groups of six bits, A-Z a-z 0-9 - _), HMAC-SHA256(key,
    // "trip\0" + pass) the code (10 groups, . / 0-9 A-Z a-z), key bytes 0 to 31.
    const std::string pass = "ZuE8fIjhag1vFQvL4_hY";
    const std::string code = "2I/r9RiWc/";
    const std::string name = Sjis("名前");
    struct Case {
        std::string typed;
        std::string shown;
        std::string carried;  // empty: the same as shown
    } cases[] = {
        {"taro", "taro", ""},                                   // a plain name
        {name, name, ""},
        {name + "#", name, ""},                                  // '#' at the end: no secret
        {name + "##", name, ""},                                 // nor an empty pass
        {name + "#" + Sjis("秘密"), name + mark + code, name + "##" + pass},
        {name + "##" + pass, name + mark + code, name + "##" + pass},  // the pass carried on
        {"#" + Sjis("秘密"), mark + code, "##" + pass},          // a trip alone
        {"#", "", ""},                                           // nothing left: no name
        // A typed "◆" never reads as a trip's.
        {name + mark + code, name + Sjis("◇") + code, ""},
        {Sjis("◆") + "#" + Sjis("秘密"), Sjis("◇") + mark + code, Sjis("◇") + "##" + pass},
        // "◆"'s bytes across two characters are no "◆": 0x88 0x81 is one character.
        {"\x88\x81\x9F" "a", "\x88\x81\x9F" "a", ""},
        // A lead byte that '#' leaves without its trail byte (0x23 is none) goes, as it
        // would take the mark's first byte for its own trail.
        {"a\x83#" + Sjis("秘密"), "a" + mark + code, "a##" + pass},
        {"a\x83#", "a\x83", ""},
        // A browser sends a character outside Shift_JIS as a reference: its '#' is the
        // name's, and the next one begins the secret.
        {"&#128049;", "&#128049;", ""},
        {"&#x1F431;" + name, "&#x1F431;" + name, ""},
        {"&#128049;#" + Sjis("秘密"), "&#128049;" + mark + code, "&#128049;##" + pass},
        {"a&#", "a&", ""},  // no digits and no ';': no reference, so the '#' is a trip's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Cp932ToUtf8(c.typed));
        const TrippedName shown = NameWithTrip(c.typed, &key);
        EXPECT_EQ(shown.shown, c.shown);
        EXPECT_EQ(shown.carried, c.carried.empty() ? c.shown : c.carried);
        EXPECT_EQ(shown.tripBytes, shown.shown.find(mark + code) != std::string::npos &&
                                           c.typed.find('#') != std::string::npos
                                       ? mark.size() + kTripCodeLength
                                       : 0u);
    }
}

TEST(TripCode, SecretsAndKeysMakeTheirOwnCodes) {
    const TripKey key = CountingKey();
    TripKey otherKey = key;
    otherKey[0] ^= 1;
    // Several '#': the secret is all after the first, '#' and Shift_JIS bytes with it.
    // ソ (0x83 0x5C) and 表 (0x95 0x5C) end in '\'; 0x40 and 0x7E trail bytes too.
    const std::string secrets[] = {"a", "b", "a#b", "a#b#c", Sjis("秘密"), Sjis("ソ表"),
                                   Sjis("秘密") + "#", Sjis("秘#密")};
    std::set<std::string> codes;
    for (const std::string& secret : secrets) {
        SCOPED_TRACE(Cp932ToUtf8(secret));
        const std::string code = CodeOf("n#" + secret, key);
        ASSERT_EQ(code.size(), kTripCodeLength);
        EXPECT_EQ(code.find_first_not_of("./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
                  std::string::npos);
        EXPECT_TRUE(codes.insert(code).second) << "another secret gave the same code";
        EXPECT_EQ(CodeOf("other#" + secret, key), code);  // the code is the secret's alone
        EXPECT_NE(CodeOf("n#" + secret, otherKey), code);  // and the room's
        EXPECT_EQ(NameWithTrip("n#" + secret, &key).shown.find('#'), std::string::npos);
    }
}

TEST(TripCode, ANameThatFitsOnlyWithoutItsTripGivesWay) {
    const TripKey key = CountingKey();
    const std::size_t trip = kTripMark.size() + kTripCodeLength;
    const std::string kanji = Sjis("名");
    struct Case {
        std::string name;
        std::size_t shownName;  // bytes of the name part shown
    } cases[] = {
        {std::string(kShownNameLimit - trip, 'a'), kShownNameLimit - trip},  // just fits
        {std::string(kShownNameLimit, 'a'), kShownNameLimit - trip},        // fits alone only
        // A cut never splits a character: 506 kanji are 1012 bytes, one too many.
        {[&] { std::string s; for (int i = 0; i < 507; ++i) s += kanji; return s; }(),
         1012 - 2},
    };
    for (const Case& c : cases) {
        const TrippedName shown = NameWithTrip(c.name + "#s", &key);
        EXPECT_LE(shown.shown.size(), kShownNameLimit);
        EXPECT_EQ(NamePart(shown).size(), c.shownName);
        EXPECT_EQ(TripCode(shown), CodeOf("x#s", key));
        EXPECT_EQ(NameWithTrip(c.name + "#", &key).shown.size(),
                  std::min(c.name.size(), kShownNameLimit));
    }
}

TEST(TripCode, WithoutAKeyOnlyTheNameIsShown) {
    const TrippedName shown = NameWithTrip(Sjis("名前#秘密"), nullptr);
    EXPECT_EQ(shown.shown, Sjis("名前"));
    EXPECT_EQ(shown.carried, Sjis("名前"));
    EXPECT_EQ(shown.tripBytes, 0u);
}

TEST(TripCode, ReservedNamesGoOnlyWithTheirCodes) {
    const TripKey key = CountingKey();
    const std::string host = Sjis("主催者");
    const std::string hostCode = CodeOf("x#right", key);
    const std::string reserved = " " + host + Sjis("◆") + hostCode + " ,guest, " + Sjis("運営◆") +
                                 CodeOf("x#other", key) + "," + host + Sjis("◆") + CodeOf("x#also", key);
    struct Case {
        std::string typed;
        bool may;
    } cases[] = {
        {host + "#right", true},
        {host + "#also", true},      // a name may have several codes
        {host + "#wrong", false},
        {host, false},
        {host + "#", false},
        {host + Sjis("◆") + hostCode, true},  // typed: shown as "◇", another name
        {"guest", false},                    // no code: nobody's
        {"guest#any", false},
        {Sjis("運営#other"), true},
        {Sjis("運営#right"), false},
        {host + "x#wrong", true},            // another name
        {" " + host, false},                 // blanks around it do not show on a page
        {host + "\t ", false},
        {" " + host + " #right", true},
        {"taro", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Cp932ToUtf8(c.typed));
        EXPECT_EQ(MayUseName(NameWithTrip(c.typed, &key), reserved), c.may);
    }
    EXPECT_TRUE(MayUseName(NameWithTrip(host, &key), ""));
}

}  // namespace
