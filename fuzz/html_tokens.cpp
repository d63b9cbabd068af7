/*
 * Splits an HTML string into text, tag and comment tokens in one forward scan. TokenizeHtml
 * gathers text until a '<' opens a comment or tag, flushes that text as one decoded token, and
 * lets ParseTag read the tag and hand back the position to go on from. Input cut off inside a tag
 * or comment still gives a token holding what was there. DecodeReferences serves both text and
 * attribute values, and MarkupOf drops the text tokens.
 */
#include "fuzz/html_tokens.h"

#include <cctype>
#include <cstdlib>

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes from 0x80 up can be as plain char.
std::string Capitals(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

void AppendCodePoint(std::string& out, unsigned long code) {
    if (code < 0x80) out += static_cast<char>(code);
    else out += '?';  // the tests only need to tell ASCII apart
}

// Parses the tag starting at html[at] == '<'; returns the position after its '>'.
std::size_t ParseTag(std::string_view html, std::size_t at, HtmlToken& tag) {
    std::size_t i = at + 1;
    bool end = i < html.size() && html[i] == '/';
    if (end) ++i;
    std::size_t nameStart = i;
    while (i < html.size() && !Blank(html[i]) && html[i] != '/' && html[i] != '>') ++i;
    tag.kind = HtmlToken::Kind::Tag;
    // "</b>" gives "/B". The name runs to a blank, '/' or '>', so "<!doctype html>" becomes a tag
    // "!DOCTYPE" with an attribute HTML.
    tag.name = (end ? "/" : "") + Capitals(html.substr(nameStart, i - nameStart));
    for (;;) {
        while (i < html.size() && (Blank(html[i]) || html[i] == '/')) ++i;
        // The input ended before '>': the caller still keeps the tag with the attributes read so
        // far.
        if (i >= html.size()) return i;
        if (html[i] == '>') return i + 1;
        std::size_t attrStart = i;
        ++i;  // an attribute name may start with '=' or a quote; HTML takes it as a letter
        while (i < html.size() && !Blank(html[i]) && html[i] != '=' && html[i] != '>' &&
               html[i] != '/') {
            ++i;
        }
        std::string name = Capitals(html.substr(attrStart, i - attrStart));
        while (i < html.size() && Blank(html[i])) ++i;
        std::string value;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && Blank(html[i])) ++i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                char quote = html[i++];
                std::size_t close = html.find(quote, i);
                // Without a closing quote the value takes all the rest of the input.
                if (close == std::string_view::npos) close = html.size();
                value = DecodeReferences(html.substr(i, close - i));
                i = close < html.size() ? close + 1 : close;
            } else {
                std::size_t valueStart = i;
                while (i < html.size() && !Blank(html[i]) && html[i] != '>') ++i;
                value = DecodeReferences(html.substr(valueStart, i - valueStart));
            }
        }
        // An attribute without '=' is kept with an empty value, and repeated names stay as
        // separate entries in source order.
        tag.attributes.emplace_back(std::move(name), std::move(value));
    }
}

}  // namespace

std::string DecodeReferences(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
    std::string out;
    std::size_t i = 0;
    // Decoded characters go straight to the output and are not scanned again, which is what keeps
    // the decoding to one pass.
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        bool decoded = false;
        for (auto [name, c] : kNamed) {
            if (text.substr(i, name.size()) == name) {
                out += c;
                i += name.size();
                decoded = true;
                break;
            }
        }
        if (!decoded && text.substr(i, 2) == "&#") {
            std::size_t semicolon = text.find(';', i);
            if (semicolon != std::string_view::npos && semicolon > i + 2) {
                // strtoul needs a terminated string, which a view is not, hence the copy. For
                // "&#x41;" the copy is "x41", the digits "41" are read as hex, and code 65 appends
                // 'A'.
                std::string number(text.substr(i + 2, semicolon - i - 2));
                bool hex = number[0] == 'x' || number[0] == 'X';
                char* endOfNumber = nullptr;
                const char* digits = number.c_str() + (hex ? 1 : 0);
                unsigned long code = std::strtoul(digits, &endOfNumber, hex ? 16 : 10);
                // There must be a digit part and strtoul must consume all of it, so "&#x;" and
                // "&#12z;" stay as written.
                if (*digits != '\0' && *endOfNumber == '\0') {
                    AppendCodePoint(out, code);
                    i = semicolon + 1;
                    decoded = true;
                }
            }
        }
        // An '&' that starts no known reference is copied literally, and the scan moves on by one
        // byte.
        if (!decoded) out += text[i++];
    }
    return out;
}

std::vector<HtmlToken> TokenizeHtml(std::string_view html) {
    std::vector<HtmlToken> tokens;
    std::string text;
    auto flushText = [&] {
        if (text.empty()) return;
        tokens.push_back({HtmlToken::Kind::Text, {}, {}, DecodeReferences(text)});
        text.clear();
    };
    std::size_t i = 0;
    while (i < html.size()) {
        if (html[i] != '<') {
            text += html[i++];
            continue;
        }
        if (html.substr(i, 4) == "<!--") {
            flushText();
            std::size_t close = html.find("-->", i + 4);
            std::size_t end = close == std::string_view::npos ? html.size() : close;
            tokens.push_back({HtmlToken::Kind::Comment, {}, {}, std::string(html.substr(i + 4, end - i - 4))});
            i = close == std::string_view::npos ? html.size() : close + 3;
            continue;
        }
        char next = i + 1 < html.size() ? html[i + 1] : '\0';
        // A '<' before anything else, as in "a < b", is ordinary text and stays in the same text
        // token.
        if (std::isalpha(static_cast<unsigned char>(next)) || next == '/' || next == '!') {
            flushText();
            HtmlToken tag{};
            i = ParseTag(html, i, tag);
            tokens.push_back(std::move(tag));
            continue;
        }
        text += html[i++];
    }
    flushText();
    return tokens;
}

std::vector<HtmlToken> MarkupOf(std::string_view html) {
    std::vector<HtmlToken> markup;
    // The tokens belong to this loop's temporary vector, so they can be moved out rather than
    // copied.
    for (HtmlToken& token : TokenizeHtml(html)) {
        if (token.kind != HtmlToken::Kind::Text) markup.push_back(std::move(token));
    }
    return markup;
}
