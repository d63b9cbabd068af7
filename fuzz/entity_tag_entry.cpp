// Arbitrary If-None-Match fields against a tag made from the input, through
// NamesEntityTag on a field copied to exactly its size (so the address sanitizer sees a
// read past its end). The oracle is the rule's consequences, not a second parser: a
// field never names a tag whose text it does not hold; the tag alone, weak or strong, a
// tag first in a list whatever follows, and "*" name it; no header names nothing.

#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_entries.h"
#include "fuzz/fuzz_support.h"
#include "http/entity_tag.h"

namespace {

// A character an entity tag may hold between its quotes: 0x21, 0x23-0x7E, 0x80-0xFF.
bool IsTagCharacter(unsigned char c) { return c == 0x21 || (c >= 0x23 && c != 0x7F); }

bool Names(std::string_view field, std::string_view tag) {
    // Exactly the field's bytes and its terminator, on the heap for the sanitizer.
    auto copy = std::make_unique<char[]>(field.size() + 1);
    if (!field.empty()) std::memcpy(copy.get(), field.data(), field.size());
    copy[field.size()] = '\0';
    return NamesEntityTag(copy.get(), tag);
}

}  // namespace

std::string FuzzEntityTag(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    input = input.substr(0, input.find('\0'));  // a header value holds no zero byte
    // The first line is the tag's text (its tag characters only), the rest the field.
    const std::size_t cut = input.find('\n');
    std::string opaque;
    for (char c : input.substr(0, cut)) {
        if (IsTagCharacter(static_cast<unsigned char>(c))) opaque += c;
    }
    const std::string tag = "\"" + opaque + "\"";
    const std::string_view field =
        cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    const std::string shown = " for field '" + fuzzsupport::Visible(field) + "' and tag " +
                              fuzzsupport::Visible(tag);

    if (NamesEntityTag(nullptr, tag)) return "no header named a tag";
    const bool named = Names(field, tag);
    if (named && field.find(tag) == std::string_view::npos &&
        field.find('*') == std::string_view::npos) {
        return "a field named a tag it does not hold" + shown;
    }
    for (const std::string& list :
         {tag, "W/" + tag, " \t" + tag + " ", tag + "," + std::string(field),
          "W/" + tag + " , " + std::string(field), std::string("*")}) {
        if (!Names(list, tag)) {
            return "'" + fuzzsupport::Visible(list) + "' did not name its tag " +
                   fuzzsupport::Visible(tag);
        }
    }
    // Another tag is not this one: the same text with one more character.
    if (Names("\"" + opaque + "x\"", tag)) return "a longer tag named this one" + shown;
    return {};
}
