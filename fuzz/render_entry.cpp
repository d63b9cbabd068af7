// An arbitrary template with arbitrary form values through RenderPage, over a socket
// pair, compared byte for byte with a reference renderer written here from the tag
// rules. The reference escapes every form value, so a raw '<', '>', '"' or '&' from a
// value reaching the page is a mismatch. The escape helpers are checked on the same
// values, HtmlEscapeInto with a destination of exactly the size given.
//
// Input: byte 0 holds flags (bit 0: map the values onto a hostile alphabet of the four
// special characters, letters, a blank and Shift_JIS lead bytes; bits 1 to 3: Name, Msg,
// Col present), byte 1 the destination size for HtmlEscapeInto less one; the rest is
// split at zero bytes into the template, Name, Msg and Col.

#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>
#include <vector>

#include "chat/html_escape.h"
#include "chat/request.h"
#include "fuzz/fuzz_entries.h"
#include "fuzz/fuzz_support.h"

namespace {

const char* const kRingLines[] = {"first <B>line</B>", "second & \"third\"", "x"};

MessageRing& RenderRing() {
    static MessageRing* ring = [] {
        auto* made = new MessageRing;
        for (const char* line : kRingLines) PushMessage(*made, line);
        return made;
    }();
    return *ring;
}

std::string ExpectedEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string ExpectedLogBlock() {
    std::string block;
    constexpr int kPushed = sizeof kRingLines / sizeof kRingLines[0];
    for (int i = 0; i < 20; ++i) {
        if (i < kPushed) block += kRingLines[kPushed - 1 - i];
        block += "<BR>\r\n";
    }
    return block;
}

using Value = std::optional<std::string>;

// The page as the tag rules make it; an unclosed tag ends it before its opening marker.
void ExpectedRender(std::string_view page, const Value values[3], std::string& out) {
    out.assign(fuzzsupport::kPageHeader);
    std::size_t at = 0;
    for (;;) {
        std::size_t open = page.find("<!--%", at);
        if (open == std::string_view::npos) {
            out += page.substr(at);
            return;
        }
        out += page.substr(at, open - at);
        std::size_t close = page.find("%-->", open + 5);
        if (close == std::string_view::npos) return;
        std::string_view tag = page.substr(open + 5, close - open - 5);
        at = close + 4;
        static constexpr std::string_view kKeywords[] = {"Name", "Msg", "Col", "Log"};
        for (int k = 0; k < 4; ++k) {
            if (tag.size() > kKeywords[k].size() || kKeywords[k].substr(0, tag.size()) != tag) {
                continue;
            }
            if (k == 3) out += ExpectedLogBlock();
            else if (values[k]) out += ExpectedEscape(*values[k]);
            break;
        }
    }
}

std::string Hostile(std::string_view raw) {
    static constexpr std::string_view kAlphabet = "<>\"&<>\"&abyzAZ \x82\x81\xE0\x9F=";
    std::string out;
    for (unsigned char c : raw) out += kAlphabet[c % kAlphabet.size()];
    return out;
}

std::string CheckEscapes(const std::string& value, std::size_t outSize) {
    std::string expected = ExpectedEscape(value);
    std::vector<char> whole(expected.size() + 1);
    const std::size_t wholeLength = HtmlEscapeInto(value, whole.data(), whole.size());
    if (std::string_view(whole.data(), wholeLength) != expected) {
        return "HtmlEscapeInto('" + fuzzsupport::Visible(value) + "') with room for all gave '" +
               fuzzsupport::Visible(std::string_view(whole.data(), wholeLength)) + "'";
    }
    std::vector<char> out(outSize);
    std::size_t written = HtmlEscapeInto(value, out.data(), outSize);
    std::string cut = expected.substr(0, outSize - 1);
    if (written != cut.size() || std::string_view(out.data(), written) != cut ||
        out[written] != '\0') {
        return "HtmlEscapeInto('" + fuzzsupport::Visible(value) + "', " +
               std::to_string(outSize) + ") wrote '" +
               fuzzsupport::Visible(std::string_view(out.data(), std::min(written, outSize))) +
               "'";
    }
    return {};
}

}  // namespace

std::string FuzzRender(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return {};
    std::uint8_t flags = data[0];
    std::size_t escapeSize = std::size_t{data[1]} + 1;
    std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);

    std::vector<std::string> parts;
    for (;;) {
        std::size_t zero = rest.find('\0');
        parts.emplace_back(rest.substr(0, zero));
        if (zero == std::string_view::npos || parts.size() == 4) break;
        rest.remove_prefix(zero + 1);
    }
    parts.resize(4);
    std::string page = parts[0];
    Value values[3];
    for (int k = 0; k < 3; ++k) {
        if (flags & (2 << k)) values[k] = (flags & 1) ? Hostile(parts[k + 1]) : parts[k + 1];
    }

    for (const Value& value : values) {
        if (!value) continue;
        std::string fault = CheckEscapes(*value, escapeSize);
        if (!fault.empty()) return fault;
    }

    std::string texts[3];
    FormFields form;
    char** fields[3] = {&form.name, &form.msg, &form.col};
    for (int k = 0; k < 3; ++k) {
        if (!values[k]) continue;
        texts[k] = *values[k];
        *fields[k] = texts[k].data();
    }

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return {};
    std::string got;
    std::thread drain([&] { got = fuzzsupport::ReadToEnd(fds[1], 10); });
    RenderPage(fds[0], RenderRing(), page.c_str(), form);
    close(fds[0]);
    drain.join();
    close(fds[1]);

    std::string expected;
    ExpectedRender(page, values, expected);
    if (got != expected) {
        std::size_t differ = 0;
        while (differ < got.size() && differ < expected.size() && got[differ] == expected[differ]) {
            ++differ;
        }
        return "page differs from byte " + std::to_string(differ) + ": got '" +
               fuzzsupport::Visible(std::string_view(got).substr(differ), 80) + "', expected '" +
               fuzzsupport::Visible(std::string_view(expected).substr(differ), 80) +
               "' for template '" + fuzzsupport::Visible(page) + "'";
    }
    return {};
}
