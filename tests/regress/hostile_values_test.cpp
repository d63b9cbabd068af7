// Hostile names, messages and colours, sent raw-ish, percent-encoded and '+'-encoded,
// through the reader and the dispatcher on a socket pair. Each served page is parsed
// and compared token by token with the same requests made with harmless marker values:
// the tags and attributes must be exactly the same, and every text or attribute value
// that held a marker must hold the hostile value instead, once decoded. So a value can
// neither open a tag, nor close an attribute, nor be shown other than as itself. Values
// long enough to pass a ring line's 1023 bytes are checked the same way on the whole
// Log page: they may be shortened, but the formats' markup around them never.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "chat/chat_actions.h"
#include "fuzz/fuzz_support.h"
#include "http/dispatch.h"
#include "http/request_reader.h"
#include "fuzz/html_tokens.h"
#include "platform/codepage.h"
#include "support/test_support.h"

namespace {

using fuzzsupport::FuzzRoom;

constexpr const char* kRoot =
    "<HTML><BODY><FORM ACTION=\"/top\" METHOD=\"GET\">"
    "<INPUT TYPE=\"text\" NAME=\"Name\" VALUE=\"<!--%Name%-->\"></FORM></BODY></HTML>";
constexpr const char* kTalk =
    "<HTML><HEAD><TITLE><!--%Name%--></TITLE></HEAD><BODY>"
    "<FORM ACTION=\"/log\" METHOD=\"POST\"><INPUT TYPE=\"hidden\" NAME=\"Name\" "
    "VALUE=\"<!--%Name%-->\"><INPUT NAME=\"Msg\"><INPUT NAME=\"Col\" VALUE=\"<!--%Col%-->\">"
    "</FORM><P><!--%Name%--></P></BODY></HTML>";
constexpr const char* kLog =
    "<HTML><BODY><P CLASS=\"who\"><!--%Name%--></P><INPUT NAME=\"Col\" VALUE=\"<!--%Col%-->\">"
    "<DIV><!--%Log%--></DIV><P><!--%Msg%--></P></BODY></HTML>";

struct Served {
    StatusCode status;
    std::string page;  // the reply after the success header
};

Served Serve(FuzzRoom& room, const std::string& request) {
    SocketPair pair;
    EXPECT_EQ(write(pair.client, request.data(), request.size()),
              static_cast<ssize_t>(request.size()));
    RequestBuffer buffer;
    Request parsed;
    Served served{ReadRequest(pair.server, 0, buffer, parsed), {}};
    if (served.status == 0) served.status = DispatchRequest(room.room, pair.server, parsed);
    pair.CloseServer();
    std::string reply = ReadAll(pair.client, 5);
    if (!PageTagOf(reply).empty()) reply = Untagged(reply);  // a page that posts nothing
    if (reply.compare(0, fuzzsupport::kPageHeader.size(), fuzzsupport::kPageHeader) == 0) {
        served.page = reply.substr(fuzzsupport::kPageHeader.size());
    }
    return served;
}

enum class Encoding { Percent, Plus };

std::string Encode(std::string_view value, Encoding encoding) {
    std::string out;
    for (unsigned char c : value) {
        bool special = c == '&' || c == '=' || c == '%' || c == '+' || c == '#' || c == '?' ||
                       c == '\r' || c == '\n' || c == ' ' || c == '\0';
        if (encoding == Encoding::Plus && c == ' ') {
            out += '+';
        } else if (encoding == Encoding::Percent || special) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// One visit to the room: the root page, entering with a colour, a coloured post by GET
// and a plain post by POST; returns the four pages.
std::vector<std::string> Visit(const std::string& name, const std::string& msg,
                               const std::string& col, Encoding encoding) {
    FuzzRoom room;
    fuzzsupport::SetTemplate(room.templates, TemplateId::Root, kRoot);
    fuzzsupport::SetTemplate(room.templates, TemplateId::Talk, kTalk);
    fuzzsupport::SetTemplate(room.templates, TemplateId::Log, kLog);
    std::string n = Encode(name, encoding), m = Encode(msg, encoding), c = Encode(col, encoding);
    std::string body = "Name=" + n + "&Msg=" + m;
    const std::string requests[] = {
        "GET /?Name=" + n + " HTTP/1.0\r\n\r\n",
        "GET /top?Name=" + n + "&Col=" + c + " HTTP/1.0\r\nUser-Agent: " + n + "\r\n\r\n",
        "GET /log?Name=" + n + "&Msg=" + m + "&Col=" + c + " HTTP/1.0\r\n\r\n",
        "POST /log HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
    };
    std::vector<std::string> pages;
    for (const std::string& request : requests) {
        Served served = Serve(room, request);
        EXPECT_EQ(served.status, 0) << request;
        pages.push_back(served.page);
    }
    return pages;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

struct Markers {
    std::string name = "nnnnnnnn", msg = "mmmmmmmm", col = "cccccccc";
};

std::string WithValues(const std::string& benign, const Markers& marker, const std::string& value) {
    std::string out = ReplaceAll(benign, marker.name, value);
    out = ReplaceAll(out, marker.msg, value);
    return ReplaceAll(out, marker.col, value);
}

// The hostile page must tokenize like the benign one, values swapped for markers.
void ExpectSameShape(const std::string& benignPage, const std::string& hostilePage,
                     const std::string& value, const std::string& label) {
    Markers marker;
    std::vector<HtmlToken> benign = TokenizeHtml(benignPage);
    std::vector<HtmlToken> hostile = TokenizeHtml(hostilePage);
    ASSERT_EQ(hostile.size(), benign.size()) << label << "\n" << hostilePage;
    int placed = 0;
    for (std::size_t i = 0; i < benign.size(); ++i) {
        const HtmlToken& b = benign[i];
        const HtmlToken& h = hostile[i];
        ASSERT_EQ(h.kind, b.kind) << label << " token " << i << "\n" << hostilePage;
        ASSERT_EQ(h.name, b.name) << label << " token " << i << "\n" << hostilePage;
        ASSERT_EQ(h.attributes.size(), b.attributes.size()) << label << " <" << b.name << ">\n"
                                                            << hostilePage;
        for (std::size_t a = 0; a < b.attributes.size(); ++a) {
            EXPECT_EQ(h.attributes[a].first, b.attributes[a].first) << label << " <" << b.name << ">";
            EXPECT_EQ(h.attributes[a].second, WithValues(b.attributes[a].second, marker, value))
                << label << " <" << b.name << " " << b.attributes[a].first << ">";
            if (h.attributes[a].second != b.attributes[a].second) ++placed;
        }
        EXPECT_EQ(h.text, WithValues(b.text, marker, value)) << label << " token " << i;
        if (h.text != b.text) ++placed;
    }
    EXPECT_GT(placed, 0) << label << ": the value was not shown anywhere";
}

struct Hostile {
    const char* label;
    std::string value;
};

const Hostile kHostile[] = {
    {"script", "<script>alert(1)</script>"},
    {"close attribute and tag", "\"><img src=x onerror=alert(1)>"},
    {"event handler", "\" onmouseover=\"alert(1)"},
    {"single-quote handler", "' onfocus='alert(1)' x='"},
    {"already escaped", "&lt;b&gt; &amp;amp; &quot;"},
    {"bare ampersands", "&&gt &#60; &#x3C;"},
    {"tag marker", "<!--%Name%--> <!--%Log%-->"},
    {"comment opener", "<!-- x"},
    {"closing tags", "</P></DIV></BODY><B>"},
    {"line break", "line1\r\n<b>line2</b>"},
    {"lead byte then <", "\x82<b>\x81<i>"},
    {"lead byte then quote", "\x82\"\x9F\" x=\"\xE0\"><b>"},
    {"lead byte at the end", "abc\x82"},
    {"Shift_JIS text", "\x82\xA0\x82\xA2 \x8A\xBF\x8E\x9A"},
};

class HostileValues : public ::testing::TestWithParam<Encoding> {};

TEST_P(HostileValues, AppearOnlyEscapedInEveryPage) {
    Markers marker;
    std::vector<std::string> benign = Visit(marker.name, marker.msg, marker.col, GetParam());
    ASSERT_EQ(benign.size(), 4u);
    const char* pages[] = {"Root page", "Talk page", "Log page after GET", "Log page after POST"};
    for (const Hostile& hostile : kHostile) {
        // Name, Msg and Col all hostile at once; the markers tell them apart in the benign pages.
        std::vector<std::string> served = Visit(hostile.value, hostile.value, hostile.value, GetParam());
        ASSERT_EQ(served.size(), 4u);
        for (int p = 0; p < 4; ++p) {
            ExpectSameShape(benign[p], served[p], hostile.value,
                            std::string(hostile.label) + ", " + pages[p]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, HostileValues, ::testing::Values(Encoding::Percent, Encoding::Plus),
                         [](const ::testing::TestParamInfo<Encoding>& param) {
                             return param.param == Encoding::Percent ? "PercentEncoded" : "PlusEncoded";
                         });

// One request of a visit: entering ("/top") or posting ("/log") with the values given.
struct Action {
    const char* path;
    std::optional<std::string> name, msg, col;
};

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Makes the requests in order, then returns the Log page a plain GET /log receives.
std::string LogPageAfter(const std::vector<Action>& actions) {
    FuzzRoom room;
    fuzzsupport::SetTemplate(room.templates, TemplateId::Log, kLog);
    for (const Action& action : actions) {
        std::string query;
        const std::pair<const char*, const std::optional<std::string>*> fields[] = {
            {"Name", &action.name}, {"Msg", &action.msg}, {"Col", &action.col}};
        for (const auto& [key, value] : fields) {
            if (!*value) continue;
            query += (query.empty() ? "?" : "&") + std::string(key) + "=" +
                     Encode(**value, Encoding::Percent);
        }
        std::string request = "GET " + std::string(action.path) + query + " HTTP/1.0\r\n\r\n";
        EXPECT_EQ(Serve(room, request).status, 0) << request.substr(0, 80);
    }
    return Serve(room, "GET /log HTTP/1.0\r\n\r\n").page;
}

TEST(LongValues, NeverCutTheMarkupOfTheLogPage) {
    // Long values in each of Name, Msg and Col, after and before ordinary lines: the
    // attack that cut a colour's closing quote, references, Shift_JIS characters.
    const std::string kana = "\x82\xA0";  // あ
    const std::vector<Action> hostile = {
        {"/log", "a", "before", "red"},
        {"/log", "a", "hi", "x onmouseover=alert(1) y="},
        {"/log", "b", "m", std::string(1010, 'A')},
        {"/log", "c", "between", std::nullopt},
        {"/log", "d", std::string(400, '"'), "blue"},
        {"/log", "a" + Repeat(kana, 700), "hi", std::nullopt},
        {"/top", std::string(300, '"') + "x", std::nullopt, std::nullopt},
        {"/log", std::string(700, '<'), "a" + Repeat(kana, 400), std::string(700, '&')},
        {"/log", "e", "after", "green"},
    };
    // The same visit with a short marker for every value, told apart by its number.
    std::vector<Action> benign = hostile;
    for (std::size_t i = 0; i < benign.size(); ++i) {
        const std::string n = std::to_string(i);
        if (benign[i].name) benign[i].name = "n" + n;
        if (benign[i].msg) benign[i].msg = "m" + n;
        if (benign[i].col) benign[i].col = "c" + n;
    }
    const std::string page = LogPageAfter(hostile);
    const std::string expectedPage = LogPageAfter(benign);

    const std::vector<HtmlToken> got = MarkupOf(page);
    const std::vector<HtmlToken> expected = MarkupOf(expectedPage);
    ASSERT_EQ(got.size(), expected.size()) << page;
    int colours = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(got[i].kind, expected[i].kind) << i;
        ASSERT_EQ(got[i].name, expected[i].name) << i;
        ASSERT_EQ(got[i].attributes.size(), expected[i].attributes.size())
            << "<" << expected[i].name << "> " << i;
        for (std::size_t a = 0; a < expected[i].attributes.size(); ++a) {
            const auto& [name, value] = expected[i].attributes[a];
            EXPECT_EQ(got[i].attributes[a].first, name) << "<" << expected[i].name << "> " << i;
            if (value.size() > 1 && value[0] == 'c' && std::isdigit(static_cast<unsigned char>(value[1]))) {
                // A colour may be shortened, never changed.
                const std::string& posted = *hostile[std::stoul(value.substr(1))].col;
                EXPECT_EQ(posted.compare(0, got[i].attributes[a].second.size(),
                                         got[i].attributes[a].second), 0)
                    << got[i].attributes[a].second;
                ++colours;
            } else {
                EXPECT_EQ(got[i].attributes[a].second, value) << name;
            }
        }
    }
    EXPECT_EQ(colours, 6);

    // Every line keeps its time stamp whole, and no character is cut in half.
    char stamp[80];
    TimeStamp(fuzzsupport::FixedClock(), stamp);
    auto count = [&](const std::string& text) {
        int n = 0;
        for (std::size_t at = text.find(stamp); at != std::string::npos; at = text.find(stamp, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(page), 9);
    EXPECT_EQ(count(expectedPage), 9);
    EXPECT_EQ(Cp932ToUtf8(page).find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(HtmlTokens, TellTagsAttributesAndTextApart) {
    std::vector<HtmlToken> tokens =
        TokenizeHtml("a&amp;lt;<P CLASS=\"x&quot;y\" id=z>t<!--c--></p><br/>");
    ASSERT_EQ(tokens.size(), 6u);
    EXPECT_EQ(tokens[0].text, "a&lt;");
    EXPECT_EQ(tokens[1].name, "P");
    ASSERT_EQ(tokens[1].attributes.size(), 2u);
    EXPECT_EQ(tokens[1].attributes[0], (std::pair<std::string, std::string>{"CLASS", "x\"y"}));
    EXPECT_EQ(tokens[1].attributes[1], (std::pair<std::string, std::string>{"ID", "z"}));
    EXPECT_EQ(tokens[2].text, "t");
    EXPECT_EQ(tokens[3].kind, HtmlToken::Kind::Comment);
    EXPECT_EQ(tokens[4].name, "/P");
    EXPECT_EQ(tokens[5].name, "BR");
}

}  // namespace
