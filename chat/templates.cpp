#include "chat/templates.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "chat/html_escape.h"
#include "chat/message_ring.h"
#include "chat/request.h"
#include "platform/file_io.h"
#include "platform/send_buffer.h"
#include "platform/version.h"

const char kSuccessHeader[] =
    "HTTP/1.0 200 OK\r\n"
    "Server: " KESTAVOR_SERVER_TOKEN "\r\n"
    "Pragma: no-cache\r\n"
    "Content-type: text/html; charset=Shift_JIS\r\n"
    "Content-Languege: ja\r\n"
    "Connection: Close\r\n"
    "\r\n";
static_assert(sizeof(kSuccessHeader) - 1 == kSuccessHeaderLength);

TemplateStore& TheTemplateStore() {
    // Leaked on purpose: workers still running at exit may use it.
    static TemplateStore& store = *new TemplateStore;
    return store;
}

namespace {

// The whole file plus a zero byte, or nullptr. A file that fails part way is dropped
// rather than served with bytes that were never read.
std::unique_ptr<char[]> ReadTemplateFile(const char* path) {
    std::string bytes;
    if (ReadWholeFile(path, bytes) != ReadStatus::Read) return nullptr;
    std::unique_ptr<char[]> text(new (std::nothrow) char[bytes.size() + 1]);
    if (text == nullptr) return nullptr;
    std::memcpy(text.get(), bytes.data(), bytes.size());
    text[bytes.size()] = '\0';
    return text;
}

}  // namespace

void LoadTemplates(TemplateStore& store, const Settings& settings) {
    static const char* const kNames[kTemplateCount] = {"Log", "Root", "Talk", "Entrance"};
    for (int i = 0; i < kTemplateCount; ++i) {
        store.texts[i].reset();
        char fileName[kFileNameBufferSize];
        TemplateFileName(settings, kNames[i], fileName);
        store.texts[i] = ReadTemplateFile(fileName);
    }
}

void FreeTemplates(TemplateStore& store) {
    for (auto& text : store.texts) text.reset();
}

namespace {

// Escapes a form value straight into the reply, in runs, without a copy of its own.
void AppendEscaped(SendBuffer& out, const char* value) {
    const char* run = value;
    for (const char* p = value; *p != '\0'; ++p) {
        std::string_view reference = HtmlReferenceFor(*p);
        if (reference.empty()) continue;
        Append(out, std::string_view(run, static_cast<std::size_t>(p - run)));
        Append(out, reference);
        run = p + 1;
    }
    Append(out, run);
}

enum class Keyword { None, Name, Msg, Col, Log };

// The first keyword whose leading bytes the tag spells; an empty tag spells Name's.
Keyword SelectKeyword(std::string_view tag) {
    static constexpr struct {
        std::string_view word;
        Keyword keyword;
    } kKeywords[] = {
        {"Name", Keyword::Name}, {"Msg", Keyword::Msg}, {"Col", Keyword::Col}, {"Log", Keyword::Log}};
    for (const auto& entry : kKeywords) {
        if (tag.size() <= entry.word.size() && entry.word.substr(0, tag.size()) == tag)
            return entry.keyword;
    }
    return Keyword::None;
}

void AppendReplacement(SendBuffer& out, MessageRing& ring, Keyword keyword,
                       const FormFields& form) {
    switch (keyword) {
    case Keyword::Name: if (form.name) AppendEscaped(out, form.name); break;
    case Keyword::Msg: if (form.msg) AppendEscaped(out, form.msg); break;
    case Keyword::Col: if (form.col) AppendEscaped(out, form.col); break;
    case Keyword::Log: AppendLogBlock(ring, out); break;
    case Keyword::None: break;
    }
}

// The markers are found by their '%', which is rare in a page (unlike '<'), with
// strchr's wide compares: strstr over a template of a few kilobytes cost more than the
// rest of serving the page. Each returns what strstr would.
const char* FindOpening(const char* scan) {  // "<!--%"
    for (const char* p = std::strchr(scan, '%'); p != nullptr; p = std::strchr(p + 1, '%')) {
        if (p - scan >= 4 && std::memcmp(p - 4, "<!--", 4) == 0) return p - 4;
    }
    return nullptr;
}

const char* FindClosing(const char* scan) {  // "%-->"
    for (const char* p = std::strchr(scan, '%'); p != nullptr; p = std::strchr(p + 1, '%')) {
        if (std::strncmp(p + 1, "-->", 3) == 0) return p;
    }
    return nullptr;
}

void AppendBody(SendBuffer& out, MessageRing& ring, const char* text, const FormFields& form) {
    static constexpr std::size_t kOpenSize = 5;   // "<!--%"
    static constexpr std::size_t kCloseSize = 4;  // "%-->"
    const char* scan = text;
    for (;;) {
        const char* open = FindOpening(scan);
        if (open == nullptr) {
            Append(out, scan);
            return;
        }
        Append(out, std::string_view(scan, static_cast<std::size_t>(open - scan)));
        const char* tag = open + kOpenSize;
        const char* close = FindClosing(tag);
        if (close == nullptr) return;
        Keyword keyword = SelectKeyword(std::string_view(tag, static_cast<std::size_t>(close - tag)));
        scan = close + kCloseSize;
        AppendReplacement(out, ring, keyword, form);
    }
}

}  // namespace

void RenderPage(int connection, MessageRing& ring, const char* templateText,
                const FormFields& form) {
    SendBuffer out(connection);
    Append(out, std::string_view(kSuccessHeader, kSuccessHeaderLength));
    AppendBody(out, ring, templateText ? templateText : "", form);
    Flush(out);
}
