// A small HTML tokenizer for the tests and the page fuzz target, which check where form
// values land in a page and that its markup is the template's and the formats': start
// and end tags with their attributes, text and comments, with the named character
// references (amp, lt, gt, quot) and numeric ones decoded in text and attribute values. It reads bytes as a browser reads Shift_JIS for the purpose: every
// byte HTML gives a meaning to (< > " ' = & / blanks) is below 0x40, where no Shift_JIS
// trail byte lies, so a lead byte can never swallow one. Runs on the test's thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct HtmlToken {
    enum class Kind { Text, Tag, Comment } kind;
    std::string name;  // tag name in capitals, "/NAME" for an end tag
    std::vector<std::pair<std::string, std::string>> attributes;  // names in capitals
    std::string text;  // decoded text, or the comment's inside
};

std::vector<HtmlToken> TokenizeHtml(std::string_view html);

// The tags and comments alone: a page's markup, which form values must never change.
std::vector<HtmlToken> MarkupOf(std::string_view html);

// Decodes character references, left to right in one pass ("&amp;lt;" gives "&lt;").
std::string DecodeReferences(std::string_view text);
