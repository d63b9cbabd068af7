// Shortcuts the tests and fuzz targets take to a room's parts, built only on the parts'
// own interface: a line with nothing told of it, one template set in code, the settings
// file read in the same call as its load, a page rendered into a string. Header only, so that every test program and
// fuzz target can use them without linking more than it already does.
#pragma once

#include <cstring>
#include <memory>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "chat/form_fields.h"
#include "chat/message_ring.h"
#include "chat/templates.h"
#include "config/settings.h"
#include "platform/output_buffer.h"

// A line with nothing told of it (a Talk line of no name, no address, time 0).
inline void PushMessage(MessageRing& ring, const char* text) { PushRingLine(ring, text, {}); }

inline std::unique_ptr<char[]> TemplateTextOf(const char* text) {
    if (text == nullptr) return nullptr;
    const std::size_t size = std::strlen(text);
    auto copy = std::make_unique<char[]>(size + 1);
    std::memcpy(copy.get(), text, size + 1);
    return copy;
}

// Puts `text` (a zero-terminated whole file, or nullptr for absent) in force as template
// `id`, in a new set that keeps the other three.
inline void SetTemplateText(TemplateStore& store, TemplateId id, std::unique_ptr<char[]> text) {
    const std::shared_ptr<const TemplateSet> current = CurrentTemplates(store);
    TemplateTexts texts;
    for (int i = 0; i < kTemplateCount; ++i) texts[i] = TemplateTextOf(current->texts[i].get());
    texts[static_cast<int>(id)] = std::move(text);
    PutTemplateTexts(store, std::move(texts));
}

inline TemplateLoads LoadTemplates(TemplateStore& store, const Settings& settings) {
    return LoadTemplates(store, ReadSettingsFile(settings));
}

inline void LoadOptionSettings(Settings& settings) {
    LoadOptionSettings(settings, ReadSettingsFile(settings));
}

inline void TemplateFileName(const Settings& settings, const char* name,
                             char (&out)[kFileNameBufferSize]) {
    TemplateFileName(ReadSettingsFile(settings), name, out);
}

// An output buffer that keeps what it is given.
struct StringOutput : OutputBuffer {
    StringOutput() : OutputBuffer(&Keep) {}
    std::string bytes;
    static void Keep(OutputBuffer& self, const char* data, std::size_t length) {
        static_cast<StringOutput&>(self).bytes.append(data, length);
    }
};

// The page's body as the room renders it (the reply's head is the HTTP layer's).
inline std::string RenderedPage(MessageRing& ring, const std::vector<PagePiece>& pieces,
                                const FormFields& form = {}) {
    auto out = std::make_unique<StringOutput>();  // 32 KiB: not on the stack
    RenderPage(*out, ring, pieces, form);
    Flush(*out);
    return std::move(out->bytes);
}
