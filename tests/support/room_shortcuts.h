// Shortcuts the tests and fuzz targets take to a room's parts, built only on the parts'
// own interface: a line with nothing told of it, one template set in code, the settings
// file read in the same call as its load. Header only, so that every test program and
// fuzz target can use them without linking more than it already does.
#pragma once

#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "chat/message_ring.h"
#include "chat/templates.h"
#include "config/settings.h"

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
