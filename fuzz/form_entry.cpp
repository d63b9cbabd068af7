// Arbitrary bytes through the form decoder: UrlDecode and ParseForm work in place in a
// buffer of exactly the input's size (so the address sanitizer sees any write past it),
// and their results are compared with a decoder written here as the decoding table
// itself, row by row, and with a parser that takes each key from its last pair. The same
// text also goes through SelectParameters as the URI of a GET and of a POST.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_entries.h"
#include "fuzz/fuzz_support.h"
#include "http/form.h"

namespace {

// value(x) of the decoding table: the hex digits' values, 0 for any other byte.
unsigned DigitValue(char x) {
    const std::string_view digits = "0123456789abcdef";
    const char lower = x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x;
    const std::size_t at = digits.find(lower);
    return at == std::string_view::npos ? 0u : static_cast<unsigned>(at);
}

// The decoding table, a row for each input at the read position, in its order: the
// first row that matches the rest of the text gives the output and the bytes consumed.
struct DecodeRow {
    bool (*matches)(std::string_view rest);
    std::string (*output)(std::string_view rest);
    std::size_t consumed;
};
const DecodeRow kDecodeTable[] = {
    {[](std::string_view r) { return r[0] == '+'; },
     [](std::string_view) { return std::string(" "); }, 1},
    {[](std::string_view r) { return r == "%"; },
     [](std::string_view) { return std::string("%"); }, 1},
    {[](std::string_view r) { return r.substr(0, 2) == "%%"; },
     [](std::string_view) { return std::string("%"); }, 2},
    {[](std::string_view r) { return r.size() == 2 && r[0] == '%'; },
     [](std::string_view r) { return std::string(1, r[1]); }, 2},
    {[](std::string_view r) { return r.size() >= 3 && r[0] == '%' && r[1] != '%'; },
     [](std::string_view r) {
         return std::string(1, static_cast<char>((16 * DigitValue(r[1]) + DigitValue(r[2])) % 256));
     },
     3},
    {[](std::string_view) { return true; },
     [](std::string_view r) { return std::string(1, r[0]); }, 1},
};

std::string ExpectedDecode(std::string_view in) {
    std::string out;
    while (!in.empty()) {
        for (const DecodeRow& row : kDecodeTable) {
            if (!row.matches(in)) continue;
            out += row.output(in);
            in.remove_prefix(row.consumed);
            break;
        }
    }
    return out.substr(0, out.find('\0'));  // a decoded zero byte ends the value
}

struct ExpectedForm {
    std::optional<std::string> name, msg, col;
};

// The pairs end at '&', CR or LF; a pair without '=' is skipped; the key is the text
// before the first '=', matched exactly. For each key the last pair that has it counts.
ExpectedForm ExpectedParse(std::string_view text) {
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("&\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view pair = text.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos) {
            pairs.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
        }
        start = end + 1;
    }
    auto last = [&pairs](std::string_view key) -> std::optional<std::string> {
        for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
            if (it->first == key) return ExpectedDecode(it->second);
        }
        return std::nullopt;
    };
    return {last("Name"), last("Msg"), last("Col")};
}

std::unique_ptr<char[]> CopyOf(std::string_view text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

std::string CompareField(const char* label, const char* got,
                         const std::optional<std::string>& expected, const char* begin,
                         std::size_t size) {
    if (got == nullptr && !expected) return {};
    if (got == nullptr || !expected) {
        return std::string(label) + (got ? " is set but should be absent" : " is missing");
    }
    if (got < begin || got > begin + size) return std::string(label) + " points outside the text";
    if (*expected != got) {
        return std::string(label) + " decoded to '" + fuzzsupport::Visible(got) + "', expected '" +
               fuzzsupport::Visible(*expected) + "'";
    }
    return {};
}

}  // namespace

std::string FuzzForm(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    input = input.substr(0, input.find('\0'));  // the decoders see zero-terminated texts

    auto decoded = CopyOf(input);
    UrlDecode(decoded.get());
    if (std::strlen(decoded.get()) > input.size()) return "UrlDecode made the text longer";
    std::string expected = ExpectedDecode(input);
    if (expected != decoded.get()) {
        return "UrlDecode('" + fuzzsupport::Visible(input) + "') gave '" +
               fuzzsupport::Visible(decoded.get()) + "', expected '" +
               fuzzsupport::Visible(expected) + "'";
    }

    auto text = CopyOf(input);
    FormFields form;
    ParseForm(text.get(), form);
    ExpectedForm wanted = ExpectedParse(input);
    for (std::string fault : {CompareField("Name", form.name, wanted.name, text.get(), input.size()),
                              CompareField("Msg", form.msg, wanted.msg, text.get(), input.size()),
                              CompareField("Col", form.col, wanted.col, text.get(), input.size())}) {
        if (!fault.empty()) return fault + " for '" + fuzzsupport::Visible(input) + "'";
    }

    // The same bytes as the URI of a GET (the query is the parameter text) and a POST
    // (the body is, and the query is dropped).
    for (const char* method : {"GET", "post"}) {
        auto uri = CopyOf(input);
        char body[] = "Name=b";
        char methodText[8];
        std::strcpy(methodText, method);
        char version[] = "HTTP/1.0";
        Request request;
        request.method = methodText;
        request.uri = uri.get();
        request.version = version;
        request.body = body;
        char* parameters = SelectParameters(request);
        std::size_t question = input.find('?');
        if (std::strlen(request.uri) != std::min(question, input.size())) {
            return std::string("SelectParameters left the path '") +
                   fuzzsupport::Visible(request.uri) + "'";
        }
        char* wantedParameters = method[0] == 'p' ? body
                                 : question == std::string_view::npos ? nullptr
                                                                      : uri.get() + question + 1;
        if (parameters != wantedParameters) {
            return std::string("SelectParameters chose the wrong parameter text for ") + method;
        }
    }
    return {};
}
