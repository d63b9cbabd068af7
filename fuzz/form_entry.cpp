// Arbitrary bytes through the form decoder: UrlDecode and ParseForm work in place in a
// buffer of exactly the input's size (so the address sanitizer sees any write past it),
// and their results are compared with a small decoder written here from the decoding
// table, independently of the server's. The same text also goes through
// SelectParameters as the URI of a GET and of a POST.

#include <memory>
#include <optional>

#include "fuzz/fuzz_entries.h"
#include "fuzz/fuzz_support.h"
#include "http/form.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

std::string ExpectedDecode(std::string_view in) {
    std::string out;
    std::size_t i = 0;
    while (i < in.size()) {
        char c = in[i];
        if (c == '+') {
            out += ' ';
            i += 1;
        } else if (c != '%') {
            out += c;
            i += 1;
        } else if (i + 1 >= in.size()) {
            out += '%';
            i += 1;
        } else if (in[i + 1] == '%') {
            out += '%';
            i += 2;
        } else if (i + 2 >= in.size()) {
            out += in[i + 1];
            i += 2;
        } else {
            out += static_cast<char>((16 * HexValue(in[i + 1]) + HexValue(in[i + 2])) & 0xFF);
            i += 3;
        }
    }
    return out.substr(0, out.find('\0'));  // a decoded zero byte ends the value
}

struct ExpectedForm {
    std::optional<std::string> name, msg, col;
};

ExpectedForm ExpectedParse(std::string_view text) {
    ExpectedForm form;
    while (!text.empty()) {
        std::size_t end = text.find_first_of("&\r\n");
        std::string_view pair = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = pair.substr(0, equals);
        std::string value = ExpectedDecode(pair.substr(equals + 1));
        if (key == "Name") form.name = value;
        else if (key == "Msg") form.msg = value;
        else if (key == "Col") form.col = value;
    }
    return form;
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
