#include "chat/refusal_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::vector<std::string> Texts(const RefusalFileRules& rules) {
    std::vector<std::string> texts;
    for (const AddressPrefix& prefix : rules.prefixes) texts.push_back(PrefixText(prefix));
    return texts;
}

AddressPrefix Prefix(const char* text) {
    AddressPrefix prefix;
    // EXPECT, because a fatal ASSERT cannot stand in a function that returns a value; a bad text
    // is reported and the test goes on.
    EXPECT_TRUE(ParseAddressPrefix(text, prefix)) << text;
    return prefix;
}

TEST(RefusalFile, ReadsRulesSkipsCommentsAndNamesBrokenLines) {
    const RefusalFileRules rules = ReadRefusalRules(
        "# kept out\r\n"
        "203.0.113.0/24\r\n"
        "\r\n"
        "  2001:db8::/48   # the whole site\r\n"
        "spammer.example\r\n"
        "\t198.51.100.7\n"
        "198.51.100.0/33\n"
        "# \x8B\x91\x94\xDB\n"
        "::ffff:192.0.2.1");  // no line end at the end
    EXPECT_EQ(Texts(rules), (std::vector<std::string>{"203.0.113.0/24", "2001:db8::/48",
                                                      "198.51.100.7", "192.0.2.1"}));
    EXPECT_EQ(rules.numbers, (std::vector<int>{2, 4, 6, 9}));
    ASSERT_EQ(rules.broken.size(), 2u);
    EXPECT_EQ(rules.broken[0].number, 5);
    EXPECT_EQ(rules.broken[0].text, "spammer.example");
    EXPECT_EQ(rules.broken[1].number, 7);
    EXPECT_EQ(rules.broken[1].text, "198.51.100.0/33");
}

TEST(RefusalFile, EditsKeepTheOperatorsLinesAndLineEnds) {
    struct Case {
        const char* before;
        bool add;
        const char* prefix;
        const char* after;
    } cases[] = {
        {"", true, "203.0.113.0/24",
         "# Addresses and prefixes kept out of the room, one a line (203.0.113.5, "
         "2001:db8::/48).\n203.0.113.0/24\n"},
        {"# mine\r\n10.0.0.1\r\n", true, "2001:db8::1", "# mine\r\n10.0.0.1\r\n2001:db8::1\r\n"},
        {"10.0.0.1", true, "10.0.0.2", "10.0.0.1\n10.0.0.2\n"},
        // A CR LF file whose last LF was cut off: the CR stays the end of its line.
        {"10.0.0.1\r\n10.0.0.3\r", true, "10.0.0.2", "10.0.0.1\r\n10.0.0.3\r\n10.0.0.2\r\n"},
        {"# a\r\n203.0.113.0/24 # spam\r\nbroken\r\n203.0.113.9/24\r\n10.0.0.1\r\n", false,
         "203.0.113.0/24", "# a\r\nbroken\r\n203.0.113.9/24\r\n10.0.0.1\r\n"},  // no rule
        {"10.0.0.1\n10.0.0.0/8\n", false, "10.0.0.1", "10.0.0.0/8\n"},  // only that rule
        {"::ffff:10.0.0.1\n", false, "10.0.0.1", ""},
        // A later line that begins with the mark's bytes, now first: it stays a broken
        // line, not the rule 198.51.100.7, behind a mark of its own (one, however marked).
        {"203.0.113.5\n\xEF\xBB\xBF" "198.51.100.7\n", false, "203.0.113.5",
         "\xEF\xBB\xBF\xEF\xBB\xBF" "198.51.100.7\n"},
        {"\xEF\xBB\xBF" "203.0.113.5\r\n\xEF\xBB\xBF" "198.51.100.7\r\n", false, "203.0.113.5",
         "\xEF\xBB\xBF\xEF\xBB\xBF" "198.51.100.7\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        const AddressPrefix prefix = Prefix(c.prefix);
        EXPECT_EQ(c.add ? WithRefusalAdded(c.before, prefix) : WithRefusalRemoved(c.before, prefix),
                  c.after);
    }
}

}  // namespace
