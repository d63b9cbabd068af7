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
#include "chat/form_fields.h"
#include "platform/control_thread.h"
#include "platform/file_io.h"
#include "platform/output_buffer.h"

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

void PutTemplates(TemplateStore& store, std::shared_ptr<TemplateSet> next) {
    std::shared_ptr<const TemplateSet> previous;  // let go of outside the lock
    MutexLock hold(store.lock);
    next->generation = ++store.sets;
    previous = std::exchange(store.set, std::move(next));
}

std::shared_ptr<const TemplateSet> CurrentTemplates(const TemplateStore& store) {
    static const TemplateSet kAbsent;
    {
        MutexLock hold(store.lock);
        if (store.set != nullptr) return store.set;
    }
    return std::shared_ptr<const TemplateSet>(std::shared_ptr<const TemplateSet>(), &kAbsent);
}

std::shared_ptr<const std::vector<PagePiece>> TemplatePieces(const TemplateStore& store,
                                                             TemplateId id) {
    std::shared_ptr<const TemplateSet> set = CurrentTemplates(store);
    const std::vector<PagePiece>* pieces = &set->pieces[static_cast<int>(id)];
    return std::shared_ptr<const std::vector<PagePiece>>(std::move(set), pieces);
}

std::uint64_t PageGeneration(const TemplateSet& set) { return set.generation; }

namespace {

// Stores `text` and its pieces as template `id` of `set`; a text whose pieces cannot be
// allocated is stored as absent.
void StoreText(TemplateSet& set, TemplateId id, std::unique_ptr<char[]> text) {
    std::vector<PagePiece>& pieces = set.pieces[static_cast<int>(id)];
    std::shared_ptr<const char[]>& stored = set.texts[static_cast<int>(id)];
    pieces.clear();
    stored.reset();
    if (text == nullptr) return;
    try {
        pieces = CutIntoPieces(text.get());
        stored = std::move(text);
    } catch (const std::bad_alloc&) {
        pieces.clear();
    }
}

std::shared_ptr<TemplateSet> NewSet() {
    try {
        return std::make_shared<TemplateSet>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

bool PutTemplateTexts(TemplateStore& store, TemplateTexts texts) {
    std::shared_ptr<TemplateSet> next = NewSet();
    if (next == nullptr) return false;
    for (int i = 0; i < kTemplateCount; ++i) {
        StoreText(*next, static_cast<TemplateId>(i), std::move(texts[static_cast<std::size_t>(i)]));
    }
    PutTemplates(store, std::move(next));
    return true;
}

TemplateLoads LoadTemplates(TemplateStore& store, const ProfileFile& file) {
    AssertControlThread();
    static const char* const kNames[kTemplateCount] = {"Log", "Root", "Talk", "Entrance"};
    TemplateLoads loads;
    TemplateTexts texts;
    for (int i = 0; i < kTemplateCount; ++i) {
        TemplateLoad& load = loads[static_cast<std::size_t>(i)];
        TemplateFileName(file, kNames[i], load.fileName);
        texts[static_cast<std::size_t>(i)] = ReadTemplateFile(load.fileName, load.error);
    }
    if (!PutTemplateTexts(store, std::move(texts))) {
        for (TemplateLoad& load : loads) {
            if (load.error == 0) load.error = ENOMEM;  // the set in force stays
        }
    }
    return loads;
}

void FreeTemplates(TemplateStore& store) {
    AssertControlThread();
    std::shared_ptr<const TemplateSet> previous;  // let go of outside the lock
    MutexLock hold(store.lock);
    previous = std::exchange(store.set, nullptr);
}

namespace {

// Escapes a form value straight into the reply, in runs, without a copy of its own.
void AppendEscaped(OutputBuffer& out, const char* value) {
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

void AppendPiece(OutputBuffer& out, MessageRing& ring, const PagePiece& piece,
                 const FormFields& form) {
    switch (piece.fill) {
    case Fill::Bytes: Append(out, piece.bytes); break;
    case Fill::Name: if (form.name) AppendEscaped(out, form.name); break;
    case Fill::Msg: if (form.msg) AppendEscaped(out, form.msg); break;
    case Fill::Col: if (form.col) AppendEscaped(out, form.col); break;
    case Fill::Log: AppendLogBlock(ring, out); break;
    case Fill::Pass:
        if (form.pass) AppendEscaped(out, form.pass);
        else if (form.name) AppendEscaped(out, form.name);
        break;
    }
}

}  // namespace

void RenderPage(OutputBuffer& out, MessageRing& ring, const std::vector<PagePiece>& pieces,
                const FormFields& form) {
    for (const PagePiece& piece : pieces) AppendPiece(out, ring, piece, form);
}
