/*
 * Checks how form text becomes values: percent-decoding in place, splitting into the three known
 * keys, and choosing between query and body as the source. The functions write into the text they
 * are given, so each case works on a mutable copy. Optional strings keep a field that is absent
 * apart from one that is present but empty.
 */
#include "http/form.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Text = std::optional<std::string>;

// A null pointer becomes nullopt and "" stays an empty string, so the two never compare equal.
Text Value(const char* text) { return text ? Text(text) : std::nullopt; }

// A bad hex digit counts as 0 instead of stopping the decoding: "%g1" becomes byte 0x01, while
// "%zz" becomes a zero byte that hides the "1" after it. In "%%41" the first two characters give
// one '%', and "41" follows as plain text.
TEST(UrlDecode, DecodesInPlace) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"hello+world%21", "hello world!"},
        {"100%", "100%"},       // '%' at the end stays
        {"%4", "4"},            // one byte before the end: that byte
        {"%%41", "%41"},        // "%%" is a plain '%'
        {"%4a%4A%7e", "JJ~"},   // both letter cases
        {"%zz1", ""},           // bad digits count 0: a zero byte ends the value
        {"a%g1b", "a\x01" "b"}, // one bad digit
        {"%82%A0%93%FC", "\x82\xA0\x93\xFC"},  // Shift_JIS bytes come out unchanged
        {"+%2B+", " + "},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<char> text(c.in.begin(), c.in.end());
        // Decoding stops at a terminator, which the copied characters lack.
        text.push_back('\0');
        UrlDecode(text.data());
        EXPECT_EQ(std::string(text.data()), c.out);
    }
}

// Line ends separate pairs just as '&' does, so the CRLF after a body does not stick to the last
// value. Keys match by exact case, the last duplicate wins, and a pair splits at its first '=':
// "Msg=a=b" gives "a=b". A key without '=' stays unset.
TEST(ParseForm, SplitsPairsAndKeepsTheThreeKeys) {
    struct Case {
        std::string text;
        Text name, msg, col;
    } cases[] = {
        {"Name=taro&Msg=hello+world%21", "taro", "hello world!", std::nullopt},
        {"name=taro&MSG=x&col=red", std::nullopt, std::nullopt, std::nullopt},
        {"Name=a&Name=b", "b", std::nullopt, std::nullopt},
        {"Msg", std::nullopt, std::nullopt, std::nullopt},
        {"Msg=", std::nullopt, "", std::nullopt},
        {"Name=taro&Msg=hi\r\n", "taro", "hi", std::nullopt},
        {"Name=x\nMsg=y\rCol=z", "x", "y", "z"},
        {"&&=1&Col=%23ff0000&Other=2&", std::nullopt, std::nullopt, "#ff0000"},
        {"Msg=a=b&Name%3D=c", std::nullopt, "a=b", std::nullopt},  // keys are not decoded
        {"", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char> text(c.text.begin(), c.text.end());
        text.push_back('\0');
        FormFields form;
        ParseForm(text.data(), form);
        EXPECT_EQ(Value(form.name), c.name);
        EXPECT_EQ(Value(form.msg), c.msg);
        EXPECT_EQ(Value(form.col), c.col);
    }
    FormFields none;
    ParseForm(nullptr, none);
    EXPECT_EQ(none.name, nullptr);
}

// The URI is cut at its first '?', so "/a?b?c" gives path "/a" and parameters "b?c". POST matches
// in either case but only as the whole word; "POSTX" is read like GET.
TEST(SelectParameters, QueryForGetAndHeadBodyForPost) {
    struct Case {
        std::string method, uri, body;
        std::string path;
        Text parameters;
    } cases[] = {
        {"GET", "/log?Name=x", "", "/log", "Name=x"},
        {"HEAD", "index?x", "", "index", "x"},
        {"GET", "/a?b?c", "", "/a", "b?c"},
        {"GET", "?Name=a", "", "", "Name=a"},
        {"GET", "/", "Name=y", "/", std::nullopt},
        {"POST", "/log", "Name=y", "/log", "Name=y"},
        {"post", "/log?Name=x", "", "/log", ""},  // the query of a POST is dropped
        {"POSTX", "/log?Name=x", "b", "/log", "Name=x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.uri);
        std::string method = c.method, uri = c.uri, body = c.body;
        Request request;
        request.method = method.data();
        request.uri = uri.data();
        request.body = body.data();
        const char* parameters = SelectParameters(request);
        // Read after the call, because SelectParameters shortens the URI to its path.
        EXPECT_EQ(std::string(request.uri), c.path);
        EXPECT_EQ(Value(parameters), c.parameters);
    }
}

}  // namespace
