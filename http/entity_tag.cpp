#include "http/entity_tag.h"

#include "platform/ascii.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SkipBlanks(std::string_view& text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
}

}  // namespace

bool NamesEntityTag(const char* field, std::string_view tag) {
    if (field == nullptr) return false;
    std::string_view rest = TrimBlanks(field);
    if (rest == "*") return true;
    for (;;) {
        while (!rest.empty() && (IsBlank(rest.front()) || rest.front() == ',')) {
            rest.remove_prefix(1);  // empty list elements are allowed
        }
        if (rest.empty()) return false;
        if (rest.substr(0, 2) == "W/") rest.remove_prefix(2);  // the weak mark is case-sensitive
        if (rest.empty() || rest.front() != '"') return false;
        const std::size_t close = rest.find('"', 1);
        if (close == std::string_view::npos) return false;
        if (rest.substr(0, close + 1) == tag) return true;
        rest.remove_prefix(close + 1);
        SkipBlanks(rest);
        if (!rest.empty() && rest.front() != ',') return false;
    }
}
