#include "chat/html_escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The whole escape of `text`, in a buffer that is surely large enough.
std::string Escaped(const std::string& text) {
    std::vector<char> out(text.size() * 6 + 1);
    const std::size_t written = HtmlEscapeInto(text, out.data(), out.size());
    return std::string(out.data(), written);
}

TEST(HtmlEscapeInto, ReplacesTheFourSpecialBytesOnly) {
    struct Case {
        std::string text, escaped;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"plain text 123", "plain text 123"},
        {"a<b", "a&lt;b"},
        {"<script>", "&lt;script&gt;"},
        {"\"q\" & 'a'", "&quot;q&quot; &amp; 'a'"},
        {"&amp;", "&amp;amp;"},  // already escaped text is escaped again
        {"<>&\"", "&lt;&gt;&amp;&quot;"},
        // Shift_JIS: a lead byte followed by '<' is no character; the '<' is still escaped.
        {"\x82<", "\x82&lt;"},
        {"\x83\x5C\x82\xA0", "\x83\x5C\x82\xA0"},  // ソあ: trail bytes pass through
        {std::string("a\0<", 3), std::string("a\0&lt;", 6)},
    };
    for (const Case& c : cases) EXPECT_EQ(Escaped(c.text), c.escaped) << c.text;
}

TEST(HtmlEscapeInto, CutsOnlyBetweenWholeReferencesAndCharacters) {
    // At every buffer size the result is the longest run of whole pieces that fits:
    // never part of a reference, never a lead byte without its trail byte.
    const std::vector<std::string> pieces = {"a", "&lt;", "b", "&amp;", "c", "&quot;", "d",
                                             "&gt;", "\x82", "&lt;", "\x82\xA0", "\x83\x5C", "e"};
    const std::string text = "a<b&c\"d>\x82<\x82\xA0\x83\x5C" "e";
    std::string whole;
    for (const std::string& piece : pieces) whole += piece;
    ASSERT_EQ(Escaped(text), whole);
    for (std::size_t size = 1; size <= whole.size() + 2; ++size) {
        std::string expected;
        for (const std::string& piece : pieces) {
            if (expected.size() + piece.size() > size - 1) break;
            expected += piece;
        }
        std::vector<char> out(size + 1, '#');
        std::size_t written = HtmlEscapeInto(text, out.data(), size);
        EXPECT_EQ(written, expected.size()) << size;
        EXPECT_EQ(std::string(out.data()), expected) << size;
        EXPECT_EQ(out[size], '#') << "wrote past the buffer at size " << size;
    }
}

TEST(HtmlEscapeInto, ZeroSizedBufferIsLeftAlone) {
    char out = '#';
    EXPECT_EQ(HtmlEscapeInto("<", &out, 0), 0u);
    EXPECT_EQ(out, '#');
}

}  // namespace
