// Arbitrary refusal files through the reader and both edits. The oracle takes the
// file's lines as the rule gives them (LF ends a line, a CR before it belongs to the end,
// '#' starts a comment, blanks around the rest do not count, each rule counts once, at
// its first line) and checks what the reader says of each; an edit must leave every other
// line's rule and text where it was, add its rule as the last line unless the file has
// it already, and removing after adding must be removing alone.

#include <string>
#include <string_view>
#include <vector>

#include "chat/refusal_file.h"
#include "fuzz/fuzz_entries.h"
#include "fuzz/fuzz_support.h"

namespace {

std::vector<std::string_view> Lines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t lf = bytes.find('\n', start);
        std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
        std::string_view line = bytes.substr(start, end - start);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        } else if (lf == std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string_view RuleOf(std::string_view line) {
    line = line.substr(0, line.find('#'));
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

// The reader's account of `bytes`, line by line. A byte order mark at the start is left
// to the reader's own rule for it.
std::string CheckRead(std::string_view bytes, const RefusalFileRules& read) {
    const std::vector<std::string_view> lines = Lines(bytes);
    if (read.prefixes.size() != read.numbers.size()) return "a rule without its line";
    std::size_t rule = 0, broken = 0;
    std::vector<AddressPrefix> earlier;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        const bool first = rule < read.numbers.size() && read.numbers[rule] == number;
        const bool bad = broken < read.broken.size() && read.broken[broken].number == number;
        if (number == 1 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
            if (first) earlier.push_back(read.prefixes[rule]);
            rule += first;
            broken += bad;
            continue;
        }
        const std::string_view text = RuleOf(lines[i]);
        AddressPrefix expected;
        const bool parses = !text.empty() && ReadAddressPrefix(text, expected) == PrefixRead::Read;
        bool repeated = false;
        for (const AddressPrefix& seen : earlier) repeated = repeated || SamePrefix(seen, expected);
        const std::string where = "line " + std::to_string(number) + " '" +
                                  fuzzsupport::Visible(lines[i]) + "'";
        if (first && bad) return where + " is both a rule and broken";
        if (text.empty() && (first || bad)) return where + " holds nothing but was read";
        if (parses && repeated && (first || bad)) return where + " repeats a rule but was read";
        if (parses && !repeated && !(first && SamePrefix(read.prefixes[rule], expected))) {
            return where + " was not read as its rule";
        }
        if (parses && !repeated) earlier.push_back(expected);
        if (!text.empty() && !parses && !(bad && read.broken[broken].text == lines[i])) {
            return where + " was not named broken with its text";
        }
        rule += first;
        broken += bad;
    }
    if (rule != read.numbers.size() || broken != read.broken.size()) {
        return "the reader named lines the file does not have, or out of order";
    }
    return {};
}

std::vector<std::string> Texts(const RefusalFileRules& rules, const AddressPrefix* without) {
    std::vector<std::string> texts;
    for (const AddressPrefix& p : rules.prefixes) {
        if (without == nullptr || !SamePrefix(p, *without)) texts.push_back(PrefixText(p));
    }
    for (const RefusalFileLine& line : rules.broken) texts.push_back("#broken " + line.text);
    return texts;
}

}  // namespace

std::string FuzzRefusalFile(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const RefusalFileRules read = ReadRefusalRules(bytes);
    if (std::string fault = CheckRead(bytes, read); !fault.empty()) return fault;

    // The rule an edit works on: one of the file's own when it has some.
    AddressPrefix prefix;
    if (!read.prefixes.empty()) {
        prefix = read.prefixes[(size > 0 ? data[0] : 0) % read.prefixes.size()];
    } else if (!ParseAddressPrefix("203.0.113.0/24", prefix)) {
        return "the sample rule does not read";
    }
    const std::string shown = " editing " + PrefixText(prefix) + " in '" +
                              fuzzsupport::Visible(bytes) + "'";

    const std::string added = WithRefusalAdded(bytes, prefix);
    const RefusalFileRules afterAdd = ReadRefusalRules(added);
    bool held = false;
    for (const AddressPrefix& p : read.prefixes) held = held || SamePrefix(p, prefix);
    if (!held && (afterAdd.prefixes.empty() || !SamePrefix(afterAdd.prefixes.back(), prefix) ||
                  afterAdd.numbers.back() != static_cast<int>(Lines(added).size()))) {
        return "the added rule is not the last line" + shown;
    }
    if (!bytes.empty() && added.compare(0, bytes.size(), bytes) != 0) {
        return "adding changed the lines before" + shown;
    }
    std::vector<std::string> before = Texts(read, nullptr), after = Texts(afterAdd, nullptr);
    if (!held) after.erase(after.begin() + static_cast<long>(afterAdd.prefixes.size()) - 1);
    if (!bytes.empty() && before != after) return "adding changed another rule" + shown;

    const std::string removed = WithRefusalRemoved(bytes, prefix);
    const RefusalFileRules afterRemove = ReadRefusalRules(removed);
    const std::vector<std::string> left = Texts(afterRemove, nullptr), others = Texts(read, &prefix);
    if (left != others) {
        std::string first;
        for (std::size_t k = 0; k < std::max(left.size(), others.size()); ++k) {
            const std::string a = k < left.size() ? left[k] : "(none)";
            const std::string b = k < others.size() ? others[k] : "(none)";
            if (a != b) {
                first = " (first difference: '" + fuzzsupport::Visible(a) + "' for '" +
                        fuzzsupport::Visible(b) + "')";
                break;
            }
        }
        return "removing did not leave exactly the other rules and lines" + first + shown;
    }
    if (removed.size() > bytes.size()) return "removing made the file longer" + shown;
    if (WithRefusalRemoved(added, prefix) != removed && !bytes.empty() &&
        bytes.back() == '\n') {
        return "removing after adding is not removing alone" + shown;
    }
    return {};
}
