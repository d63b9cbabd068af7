#include "chat/templates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "chat/html_escape.h"
#include "chat/message_ring.h"
#include "chat/request.h"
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
    // Leaked on purpose: workers still running at exit may be rendering from it.
    static TemplateStore& store = *new TemplateStore;
    return store;
}

// The whole file plus a zero byte, or nullptr. A file that fails part way is dropped
// rather than served with bytes that were never read.
static std::unique_ptr<char[]> ReadTemplateFile(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;

    struct stat info {};
    std::size_t size = 0;
    if (fstat(fd, &info) == 0 && info.st_size > 0) size = static_cast<std::size_t>(info.st_size);

    std::unique_ptr<char[]> text;
    try {
        text.reset(new char[size + 1]);
    } catch (const std::bad_alloc&) {
        close(fd);
        return nullptr;
    }

    std::size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, text.get() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return nullptr;
        }
        if (n == 0) break;  // the file shrank since fstat; keep what is there
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    text[got] = '\0';
    return text;
}

void SetTemplateText(TemplateStore& store, TemplateId id, std::unique_ptr<char[]> text) {
    std::vector<PagePiece>& pieces = store.pieces[static_cast<int>(id)];
    std::unique_ptr<char[]>& stored = store.texts[static_cast<int>(id)];
    pieces.clear();
    stored = std::move(text);
    if (stored == nullptr) return;
    try {
        const char* at = stored.get();
        PagePiece piece;
        while (NextPiece(at, piece)) pieces.push_back(piece);
    } catch (const std::bad_alloc&) {
        pieces.clear();
        stored.reset();
    }
}

void LoadTemplates(TemplateStore& store, const Settings& settings) {
    static const char* const kNames[4] = {"Log", "Root", "Talk", "Entrance"};
    for (int i = 0; i < 4; ++i) {
        char fileName[kFileNameBufferSize];
        TemplateFileName(settings, kNames[i], fileName);
        SetTemplateText(store, static_cast<TemplateId>(i), ReadTemplateFile(fileName));
    }
}

void FreeTemplates(TemplateStore& store) {
    for (int i = 0; i < 4; ++i) {
        store.pieces[i] = std::vector<PagePiece>();  // they point into the text
        store.texts[i].reset();
    }
}

// Escapes a form value straight into the reply, in runs, without a copy of its own.
static void AppendEscaped(SendBuffer& out, const char* value) {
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

static void AppendPiece(SendBuffer& out, MessageRing& ring, const PagePiece& piece,
                        const FormFields& form) {
    switch (piece.fill) {
    case Fill::Bytes: Append(out, piece.bytes); break;
    case Fill::Name: if (form.name) AppendEscaped(out, form.name); break;
    case Fill::Msg: if (form.msg) AppendEscaped(out, form.msg); break;
    case Fill::Col: if (form.col) AppendEscaped(out, form.col); break;
    case Fill::Log: AppendLogBlock(ring, out); break;
    }
}

bool RenderPage(int connection, MessageRing& ring, const char* templateText,
                const FormFields& form) {
    SendBuffer out(connection);
    Append(out, std::string_view(kSuccessHeader, kSuccessHeaderLength));
    const char* at = templateText ? templateText : "";
    PagePiece piece;
    while (NextPiece(at, piece)) AppendPiece(out, ring, piece, form);
    Flush(out);
    return *at == '\0';  // otherwise `at` is on an unclosed tag's opening marker
}

void RenderPage(int connection, MessageRing& ring, const std::vector<PagePiece>& pieces,
                const FormFields& form) {
    SendBuffer out(connection);
    Append(out, std::string_view(kSuccessHeader, kSuccessHeaderLength));
    for (const PagePiece& piece : pieces) AppendPiece(out, ring, piece, form);
    Flush(out);
}
