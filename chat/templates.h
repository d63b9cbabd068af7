// The four page templates, read once at program start and read-only afterwards, and
// the renderer that sends a page: the 145-byte success header, then the template with
// its "<!--%tag%-->" markers filled. Each template is cut into its pieces when it is
// stored, so a request copies runs and fills tags without scanning the text.
// RenderPage runs on connection workers.
#pragma once

#include <memory>
#include <vector>

#include "chat/page_pieces.h"
#include "config/settings.h"

struct FormFields;
struct MessageRing;

enum class TemplateId { Log = 0, Root = 1, Talk = 2, Entrance = 3 };
inline constexpr int kTemplateCount = 4;

struct TemplateStore {
    // Each a whole file plus a zero byte, or nullptr when absent (served as empty).
    std::unique_ptr<char[]> texts[kTemplateCount];
    // Each text cut into pieces, views into it; empty when absent. Kept in step with the
    // text by SetTemplateText.
    std::vector<PagePiece> pieces[kTemplateCount];
};

// The process-wide store. Never destroyed implicitly; see FreeTemplates.
TemplateStore& TheTemplateStore();

inline const char* TemplateText(const TemplateStore& store, TemplateId id) {
    return store.texts[static_cast<int>(id)].get();
}

inline const std::vector<PagePiece>& TemplatePieces(const TemplateStore& store, TemplateId id) {
    return store.pieces[static_cast<int>(id)];
}

// Stores `text` (a zero-terminated whole file, or nullptr for absent) with its pieces.
// A template whose pieces cannot be allocated is stored as absent.
void SetTemplateText(TemplateStore& store, TemplateId id, std::unique_ptr<char[]> text);

extern const char kSuccessHeader[];        // the 145 header bytes
inline constexpr int kSuccessHeaderLength = 145;

// Reads Log, Root, Talk, Entrance from the files named in the settings' "Template" section.
void LoadTemplates(TemplateStore& store, const Settings& settings);

// Releases the four templates and marks them absent. Only once no worker can read them.
void FreeTemplates(TemplateStore& store);

// Sends the success header and `templateText` (nullptr = empty) with its tags replaced:
// Name, Msg, Col escaped from `form`, Log by the ring's log block. A tag left unclosed
// ends the page before its opening marker. Cuts the text as it goes; for a text that is
// not in the store.
void RenderPage(int connection, MessageRing& ring, const char* templateText,
                const FormFields& form);

// The same for a stored template, from the pieces it was cut into (TemplatePieces): what
// page requests send. The pieces of a template with an unclosed tag already end before
// its opening marker.
void RenderPage(int connection, MessageRing& ring, const std::vector<PagePiece>& pieces,
                const FormFields& form);
