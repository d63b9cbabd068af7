// The four page templates, read once at program start and read-only afterwards, and
// the renderer that sends a page: the 145-byte success header, then the template with
// its "<!--%tag%-->" markers filled. RenderPage runs on connection workers.
#pragma once

#include <memory>

#include "config/settings.h"

struct FormFields;
struct MessageRing;

enum class TemplateId { Log = 0, Root = 1, Talk = 2, Entrance = 3 };
inline constexpr int kTemplateCount = 4;

struct TemplateStore {
    // Each a whole file plus a zero byte, or nullptr when absent (served as empty).
    std::unique_ptr<char[]> texts[kTemplateCount];
};

// The process-wide store. Never destroyed implicitly; see FreeTemplates.
TemplateStore& TheTemplateStore();

inline const char* TemplateText(const TemplateStore& store, TemplateId id) {
    return store.texts[static_cast<int>(id)].get();
}

extern const char kSuccessHeader[];        // the 145 header bytes
inline constexpr int kSuccessHeaderLength = 145;

// Reads Log, Root, Talk, Entrance from the files named in the settings' "Template" section.
void LoadTemplates(TemplateStore& store, const Settings& settings);

// Releases the four texts and marks them absent. Only once no worker can read them.
void FreeTemplates(TemplateStore& store);

// Sends the success header and `templateText` (nullptr = empty) with its tags replaced:
// Name, Msg, Col escaped from `form`, Log by the ring's log block. A tag left unclosed
// ends the page before its opening marker.
void RenderPage(int connection, MessageRing& ring, const char* templateText,
                const FormFields& form);
