// An arbitrary template with arbitrary form values through SendPage, over a socket
// pair, compared byte for byte with a reference renderer written here from the tag
// rules. The reference escapes every form value, so a raw '<', '>', '"' or '&' from a
// value reaching the page is a mismatch. The escape helpers are checked on the same
// values, HtmlEscapeInto with a destination of exactly the size given.
//
// Then the property a browser relies on: the same values entered and posted between
// ordinary lines, through the chat actions and the ring, give a Log page whose tags,
// attribute names and format-written attribute values are exactly those of the same
// posts made with harmless values, whatever the values' lengths and bytes.
//
// Input: byte 0 holds flags (bit 0: map the values onto a hostile alphabet of the four
// special characters, letters, a blank and Shift_JIS lead bytes; bits 1 to 3: Name, Msg,
// Col present; bit 4: operator formats that put every value in an attribute; bit 5:
// repeat each value past the 1023-byte line limit), byte 1 the destination size for
// HtmlEscapeInto less one (and with bit 5 the stretched length); the rest is split at
// zero bytes into the template, Name, Msg and Col.

#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>
#include <vector>

#include "chat/chat_actions.h"
#include "chat/html_escape.h"
#include "fuzz/fuzz_entries.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/html_tokens.h"
#include "http/page_reply.h"
#include "http/request.h"
#include "tests/support/room_shortcuts.h"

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
        // Pass: the name as the room's forms carry it on, the Name itself without a trip.
        static constexpr std::string_view kKeywords[] = {"Name", "Msg", "Col", "Log", "Pass"};
        for (int k = 0; k < 5; ++k) {
            if (tag.size() > kKeywords[k].size() || kKeywords[k].substr(0, tag.size()) != tag) {
                continue;
            }
            if (k == 3) out += ExpectedLogBlock();
            else if (k == 4 && values[0]) out += ExpectedEscape(*values[0]);
            else if (k < 3 && values[k]) out += ExpectedEscape(*values[k]);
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

// The escape cut to `room` bytes keeps whole pieces only: a reference, a lead byte with
// the trail byte after it, or any other byte.
std::string ExpectedEscapeCut(std::string_view text, std::size_t room) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        const bool pair = lead && next >= 0x40 && next <= 0xFC && next != 0x7F;
        const std::string piece = pair ? std::string(text.substr(i, 2)) : ExpectedEscape(text.substr(i, 1));
        if (out.size() + piece.size() > room) break;
        out += piece;
        i += pair ? 2 : 1;
    }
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
    std::string cut = ExpectedEscapeCut(value, outSize - 1);
    if (written != cut.size() || std::string_view(out.data(), written) != cut ||
        out[written] != '\0') {
        return "HtmlEscapeInto('" + fuzzsupport::Visible(value) + "', " +
               std::to_string(outSize) + ") wrote '" +
               fuzzsupport::Visible(std::string_view(out.data(), std::min(written, outSize))) +
               "'";
    }
    return {};
}

// Everything `send` writes to its end of a socket pair.
template <typename Send>
std::string SentBy(Send send) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return {};
    std::string got;
    std::thread drain([&] { got = fuzzsupport::ReadToEnd(fds[1], 10); });
    send(fds[0]);
    close(fds[0]);
    drain.join();
    close(fds[1]);
    return got;
}

// The values as a request's form fields, pointing into copies of their own.
struct ValueFields {
    explicit ValueFields(const Value values[3]) {
        char** field[3] = {&form.name, &form.msg, &form.col};
        for (int k = 0; k < 3; ++k) {
            if (!values[k]) continue;
            texts[k] = *values[k];
            *field[k] = texts[k].data();
        }
    }
    std::string texts[3];
    FormFields form;
};

constexpr const char* kMarkupLog =
    "<HTML><BODY><P CLASS=\"hint\">log</P><DIV ID=\"log\"><!--%Log%--></DIV></BODY></HTML>";
constexpr char kHarmless[] = "\x7F";  // stands for every non-empty value in the benign room

// An ordinary line, the values' entry and post, another ordinary line; returns the Log
// page as a GET /log without values receives it, after the entry's page (the header
// alone, as this room has no Talk or Entrance template). All of it fits in the socket's
// buffer, so nothing needs to read it meanwhile.
std::string LogPageAfter(const Value values[3], bool attributeFormats) {
    fuzzsupport::FuzzRoom room;
    fuzzsupport::SetTemplate(room.templates, TemplateId::Log, kMarkupLog);
    if (attributeFormats) {
        room.settings.entryMessage.Set("<SPAN TITLE=\"%s\">in</SPAN> <I CLASS=\"t\">%s</I>");
        room.settings.colorMessage.Set(
            "<B STYLE=\"color:%s\" TITLE=\"%s\" DATA-M=\"%s\">said</B><I>%s</I>");
        room.settings.noColorMessage.Set("<B TITLE=\"%s\" DATA-M=\"%s\">said</B><I>%s</I>");
    }
    ValueFields fields(values);
    FormFields& form = fields.form;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return {};
    std::string before[3] = {"a", "before", "red"}, after[2] = {"z", "after"};
    const Visitor nobody{"", nullptr};
    PostLine(room.room, nobody, FormFields{before[0].data(), before[1].data(), before[2].data()});
    std::string agent = fields.texts[1];
    const Visitor visitor{"", agent.data()};
    const TemplateId entered = EnterRoom(room.room, visitor, form);
    SendPage(fds[0], room.ring, *TemplatePieces(room.templates, entered), form);
    PostLine(room.room, visitor, form);
    PostLine(room.room, nobody, FormFields{after[0].data(), after[1].data(), nullptr});
    SendPage(fds[0], room.ring, *TemplatePieces(room.templates, TemplateId::Log), FormFields{});
    close(fds[0]);
    std::string sent = fuzzsupport::ReadToEnd(fds[1], 10);
    close(fds[1]);
    return sent;
}

std::string Describe(const HtmlToken& token) {
    std::string out = token.kind == HtmlToken::Kind::Comment ? "<!--" : "<" + token.name;
    for (const auto& [name, value] : token.attributes) out += " " + name + "='" + value + "'";
    return fuzzsupport::Visible(out + ">", 120);
}

std::string CheckMarkup(const Value values[3], bool attributeFormats) {
    Value harmless[3];
    for (int k = 0; k < 3; ++k) {
        if (values[k]) harmless[k] = values[k]->empty() ? "" : kHarmless;
    }
    const std::vector<HtmlToken> expected = MarkupOf(LogPageAfter(harmless, attributeFormats));
    const std::vector<HtmlToken> got = MarkupOf(LogPageAfter(values, attributeFormats));
    for (std::size_t i = 0; i < expected.size() || i < got.size(); ++i) {
        const bool same = i < expected.size() && i < got.size() &&
                          expected[i].kind == got[i].kind && expected[i].name == got[i].name &&
                          expected[i].attributes.size() == got[i].attributes.size() &&
                          [&] {
                              for (std::size_t a = 0; a < got[i].attributes.size(); ++a) {
                                  const auto& want = expected[i].attributes[a];
                                  const auto& have = got[i].attributes[a];
                                  if (want.first != have.first) return false;
                                  // A value's own text may differ; the formats' may not.
                                  if (want.second.find(kHarmless) == std::string::npos &&
                                      want.second != have.second) {
                                      return false;
                                  }
                              }
                              return true;
                          }();
        if (!same) {
            return "Log page markup " + std::to_string(i) + " is " +
                   (i < got.size() ? Describe(got[i]) : "missing") + ", the formats wrote " +
                   (i < expected.size() ? Describe(expected[i]) : "nothing") + "; values '" +
                   fuzzsupport::Visible(values[0].value_or("-"), 60) + "', '" +
                   fuzzsupport::Visible(values[1].value_or("-"), 60) + "', '" +
                   fuzzsupport::Visible(values[2].value_or("-"), 60) + "'";
        }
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
        if (values[k] && !values[k]->empty() && (flags & 0x20)) {
            const std::size_t length = 900 + 2 * std::size_t{data[1]};  // 900 to 1410 bytes
            std::string stretched;
            while (stretched.size() < length) stretched += *values[k];
            values[k] = stretched.substr(0, length);
        }
    }

    for (const Value& value : values) {
        if (!value) continue;
        std::string fault = CheckEscapes(*value, escapeSize);
        if (!fault.empty()) return fault;
    }

    ValueFields fields(values);
    FormFields& form = fields.form;

    const std::vector<PagePiece> pieces = CutIntoPieces(page.c_str());
    std::string got = SentBy([&](int fd) { SendPage(fd, RenderRing(), pieces, form); });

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
    return CheckMarkup(values, (flags & 0x10) != 0);
}
