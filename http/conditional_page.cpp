// The tag is read before the page is built: the generation from the very template set
// the page is rendered from, the ring's version before the lines are copied. A change in
// between then shows as a newer tag at the next request, never as a page sent under an
// older tag that stays valid.
#include "http/conditional_page.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "chat/message_ring.h"
#include "chat/room.h"
#include "http/entity_tag.h"
#include "http/page_reply.h"
#include "platform/ascii.h"
#include "platform/process_nonce.h"
#include "platform/send_bound.h"
#include "platform/version.h"

namespace {

// The 304's lines: those of the success header that still apply to it. The
// representation's own (Content-type, Content-Languege) are left out, as a 304 carries
// no representation; Pragma stays, as the cache directive that has the client ask again
// every time.
constexpr char kNotModifiedHeader[] =
    "HTTP/1.0 304 Not Modified\r\n"
    "Server: " KESTAVOR_SERVER_TOKEN "\r\n"
    "Pragma: no-cache\r\n"
    "Connection: Close\r\n";

// "ETag: \"<nonce>-<generation>-<page>-<version>\"\r\n", the nonce in 16 hex digits.
struct TagLine {
    static constexpr std::size_t kPrefix = 6;  // "ETag: "
    char text[96];
    std::size_t length = 0;

    std::string_view Line() const { return {text, length}; }
    std::string_view Tag() const { return {text + kPrefix, length - kPrefix - 2}; }
};

void Put(TagLine& out, std::string_view bytes) {
    std::memcpy(out.text + out.length, bytes.data(), bytes.size());
    out.length += bytes.size();
}

void PutNumber(TagLine& out, std::uint64_t value, int base) {
    char* end = std::to_chars(out.text + out.length, out.text + sizeof out.text, value, base).ptr;
    out.length = static_cast<std::size_t>(end - out.text);
}

TagLine TagLineOf(TemplateId page, std::uint64_t generation, std::uint64_t ringVersion) {
    TagLine line;
    Put(line, "ETag: \"");
    char nonce[16];
    const std::uint64_t value = ProcessNonce();
    for (int i = 0; i < 16; ++i) nonce[i] = "0123456789abcdef"[(value >> (60 - 4 * i)) & 15];
    Put(line, {nonce, sizeof nonce});
    Put(line, "-");
    PutNumber(line, generation, 10);
    Put(line, "-");
    PutNumber(line, static_cast<std::uint64_t>(page), 10);
    Put(line, "-");
    PutNumber(line, ringVersion, 10);
    Put(line, "\"\r\n");
    return line;
}

// Only reading asks may be answered from what the client holds: a request with any
// form value gets its page (the Log page's posts run before it), and so does a POST.
bool MayBeConditional(const Request& request, const FormFields& form) {
    const bool reads = EqualsIgnoringAsciiCase(request.method, "GET") ||
                       EqualsIgnoringAsciiCase(request.method, "HEAD");
    return reads && form.name == nullptr && form.msg == nullptr && form.col == nullptr;
}

void SendNotModified(int connection, const TagLine& tag) {
    char reply[sizeof kNotModifiedHeader + sizeof tag.text + 2];
    std::size_t length = sizeof kNotModifiedHeader - 1;
    std::memcpy(reply, kNotModifiedHeader, length);
    std::memcpy(reply + length, tag.text, tag.length);
    length += tag.length;
    std::memcpy(reply + length, "\r\n", 2);
    SendAll(connection, reply, length + 2);  // one write, as the error replies
}

}  // namespace

void SendReadPage(Room& room, int connection, const Request& request, const FormFields& form,
                  TemplateId page) {
    // The tag's generation is the set's the page is rendered from.
    const std::shared_ptr<const TemplateSet> set = CurrentTemplates(*room.templates);
    const std::vector<PagePiece>& pieces = set->pieces[static_cast<int>(page)];
    if (!MayBeConditional(request, form)) {
        SendPage(connection, *room.ring, pieces, form);
        return;
    }
    const TagLine tag =
        TagLineOf(page, PageGeneration(*set), RingVersion(*room.ring));
    if (NamesEntityTag(request.ifNoneMatch, tag.Tag())) {
        SendNotModified(connection, tag);
        return;
    }
    SendPage(connection, *room.ring, pieces, form, tag.Line());
}
