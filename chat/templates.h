// The four page templates, read once at program start and read-only afterwards, and
// the renderer that sends a page: the 145-byte success header, then the template with
// its "<!--%tag%-->" markers filled. Each template is cut into its pieces when it is
// stored, so a request copies runs and fills tags without scanning the text.
// RenderPage runs on connection workers.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "chat/page_pieces.h"
#include "config/settings.h"

struct FormFields;
struct MessageRing;

enum class TemplateId { Log = 0, Root = 1, Talk = 2, Entrance = 3 };
inline constexpr int kTemplateCount = 4;

// The four templates, each a whole file plus a zero byte (absent: served as empty) with
// the pieces it was cut into, kept in step by SetTemplateText and FreeTemplates.
class TemplateStore {
    std::unique_ptr<char[]> texts[kTemplateCount];
    std::vector<PagePiece> pieces[kTemplateCount];  // views into the text; empty when absent

    friend inline const std::vector<PagePiece>& TemplatePieces(const TemplateStore& store,
                                                               TemplateId id);
    friend void SetTemplateText(TemplateStore& store, TemplateId id,
                                std::unique_ptr<char[]> text);
    friend void FreeTemplates(TemplateStore& store);
};

// The process-wide store. Never destroyed implicitly; see FreeTemplates.
TemplateStore& TheTemplateStore();

inline const std::vector<PagePiece>& TemplatePieces(const TemplateStore& store, TemplateId id) {
    return store.pieces[static_cast<int>(id)];
}

// Stores `text` (a zero-terminated whole file, or nullptr for absent) with its pieces.
// A template whose pieces cannot be allocated is stored as absent.
void SetTemplateText(TemplateStore& store, TemplateId id, std::unique_ptr<char[]> text);

extern const char kSuccessHeader[];        // the 145 header bytes
inline constexpr int kSuccessHeaderLength = 145;

// How reading one template file went: its name, and 0 or the errno that kept it out.
struct TemplateLoad {
    char fileName[kFileNameBufferSize] = {};
    int error = 0;
};
using TemplateLoads = std::array<TemplateLoad, kTemplateCount>;

// Reads Log, Root, Talk, Entrance from the files named in the settings' "Template"
// section; one that cannot be read is stored as absent, and its entry says why.
TemplateLoads LoadTemplates(TemplateStore& store, const Settings& settings);

// Releases the four templates and marks them absent. Only once no worker can read them.
void FreeTemplates(TemplateStore& store);

// Sends the success header and a template from the pieces it was cut into
// (TemplatePieces): runs as they are, Name, Msg and Col escaped from `form`, Log by the
// ring's log block. A template with an unclosed tag already ends before its opening marker.
// `headerLine` (a whole line with its CR LF, or empty) goes in after the header's last line.
void RenderPage(int connection, MessageRing& ring, const std::vector<PagePiece>& pieces,
                const FormFields& form, std::string_view headerLine = {});
