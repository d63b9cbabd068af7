#include "chat/refusal_file.h"

#include <set>

#include "platform/ascii.h"
#include "platform/byte_order_mark.h"

namespace {

constexpr std::string_view kNewFileHead =
    "# Addresses and prefixes kept out of the room, one a line (203.0.113.5, 2001:db8::/48).\n";

// Calls `each(content, whole)` for every line after a byte order mark: `content` without
// its line end, `whole` with it.
template <typename Each>
void ForEachLine(std::string_view bytes, Each each) {
    bytes.remove_prefix(ByteOrderMarkLength(bytes));
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
        std::string_view content = bytes.substr(0, lf == std::string_view::npos ? end : lf);
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        each(content, bytes.substr(0, end));
        bytes.remove_prefix(end);
    }
}

// The rule part of a line: before any '#', blanks around it removed; empty for none.
std::string_view RulePart(std::string_view content) {
    return TrimBlanks(content.substr(0, content.find('#')));
}

}  // namespace

RefusalFileRules ReadRefusalRules(std::string_view bytes) {
    RefusalFileRules rules;
    std::set<std::string> seen;  // each prefix's family, bits and bytes
    int number = 0;
    ForEachLine(bytes, [&](std::string_view content, std::string_view) {
        ++number;
        const std::string_view rule = RulePart(content);
        if (rule.empty()) return;
        AddressPrefix prefix;
        const PrefixRead read = ReadAddressPrefix(rule, prefix);
        if (read != PrefixRead::Read) {
            rules.broken.push_back({number, std::string(content), read, prefix});
            return;
        }
        std::string key{static_cast<char>(prefix.family), static_cast<char>(prefix.bits)};
        key.append(reinterpret_cast<const char*>(prefix.bytes), sizeof prefix.bytes);
        if (!seen.insert(std::move(key)).second) return;
        rules.prefixes.push_back(prefix);
        rules.numbers.push_back(number);
    });
    return rules;
}

std::string WithRefusalAdded(std::string_view bytes, const AddressPrefix& prefix) {
    const std::size_t firstLf = bytes.find('\n');
    const std::string_view lineEnd =
        firstLf != std::string_view::npos && firstLf > 0 && bytes[firstLf - 1] == '\r' ? "\r\n" : "\n";
    std::string result(bytes.empty() ? kNewFileHead : bytes);
    // A last line without its LF gets one; a CR there is the start of its line end.
    if (result.back() == '\r') result.push_back('\n');
    else if (result.back() != '\n') result.append(lineEnd);
    result.append(PrefixText(prefix)).append(lineEnd);
    return result;
}

std::string WithRefusalRemoved(std::string_view bytes, const AddressPrefix& prefix) {
    const std::size_t mark = ByteOrderMarkLength(bytes);
    std::string result(bytes.substr(0, mark));
    result.reserve(bytes.size() + kByteOrderMark.size());
    ForEachLine(bytes, [&](std::string_view content, std::string_view whole) {
        AddressPrefix given;
        if (ParseAddressPrefix(RulePart(content), given) && SamePrefix(given, prefix)) return;
        result.append(whole);
    });
    // A line that begins with the mark's bytes, brought to the start of a file without a
    // mark, would lose them to the mark rule and read as another rule: a mark in front
    // keeps them its own. Never longer than before: the removed line was at least "::\n".
    if (mark == 0 && ByteOrderMarkLength(result) != 0) result.insert(0, kByteOrderMark);
    return result;
}
