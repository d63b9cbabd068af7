#include "chat/templates.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The whole file plus a zero byte, or nullptr with `error` set. A file that fails part
// way is dropped rather than served with bytes that were never read.
std::unique_ptr<char[]> ReadTemplateFile(const char* path, int& error) {
    std::string bytes;
    const ReadStatus status = ReadWholeFile(path, bytes);
    if (status != ReadStatus::Read) {
        error = status == ReadStatus::Missing ? ENOENT : errno;
        return nullptr;
    }
    std::unique_ptr<char[]> text(new (std::nothrow) char[bytes.size() + 1]);
    if (text == nullptr) {
        error = ENOMEM;
        return nullptr;
    }
    std::memcpy(text.get(), bytes.data(), bytes.size());
    text[bytes.size()] = '\0';
    return text;
}

}  // namespace

void SetTemplateText(TemplateStore& store, TemplateId id, std::unique_ptr<char[]> text) {
    std::vector<PagePiece>& pieces = store.pieces[static_cast<int>(id)];
    std::unique_ptr<char[]>& stored = store.texts[static_cast<int>(id)];
    pieces.clear();
    stored = std::move(text);
    if (stored == nullptr) return;
    try {
        pieces = CutIntoPieces(stored.get());
    } catch (const std::bad_alloc&) {
        pieces.clear();
        stored.reset();
    }
}

TemplateLoads LoadTemplates(TemplateStore& store, const Settings& settings) {
    static const char* const kNames[kTemplateCount] = {"Log", "Root", "Talk", "Entrance"};
    TemplateLoads loads;
    for (int i = 0; i < kTemplateCount; ++i) {
        TemplateLoad& load = loads[static_cast<std::size_t>(i)];
        TemplateFileName(settings, kNames[i], load.fileName);
        SetTemplateText(store, static_cast<TemplateId>(i),
                        ReadTemplateFile(load.fileName, load.error));
    }
    return loads;
}

void FreeTemplates(TemplateStore& store) {
    for (int i = 0; i < kTemplateCount; ++i) {
        store.pieces[i] = std::vector<PagePiece>();  // they point into the text
        store.texts[i].reset();
    }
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

void AppendPiece(SendBuffer& out, MessageRing& ring, const PagePiece& piece,
                 const FormFields& form) {
    switch (piece.fill) {
    case Fill::Bytes: Append(out, piece.bytes); break;
    case Fill::Name: if (form.name) AppendEscaped(out, form.name); break;
    case Fill::Msg: if (form.msg) AppendEscaped(out, form.msg); break;
    case Fill::Col: if (form.col) AppendEscaped(out, form.col); break;
    case Fill::Log: AppendLogBlock(ring, out); break;
    }
}

}  // namespace

void RenderPage(int connection, MessageRing& ring, const std::vector<PagePiece>& pieces,
                const FormFields& form, std::string_view headerLine) {
    SendBuffer out(connection);
    // Without its empty line, which ends the header after `headerLine`.
    Append(out, std::string_view(kSuccessHeader, kSuccessHeaderLength - 2));
    Append(out, headerLine);
    Append(out, "\r\n");
    for (const PagePiece& piece : pieces) AppendPiece(out, ring, piece, form);
    Flush(out);
}
