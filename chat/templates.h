// The four page templates, read at program start and again at every reset, and the
// renderer that writes a page's body into the buffer it is given: the template with its
// "<!--%tag%-->" markers filled (the reply's head is the HTTP layer's). Each template is cut into its pieces when it is stored,
// so a request copies runs and fills tags without scanning the text. A load builds a
// new set of the four and puts it in place whole; a worker takes the set in force once
// per request and renders from it, so a page being sent while a reset loads new files
// ends as it began. The store is written on the control thread; RenderPage and the
// readers run on connection workers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "chat/page_pieces.h"
#include "config/settings.h"
#include "platform/thread_safety.h"

struct FormFields;
struct MessageRing;
struct OutputBuffer;

enum class TemplateId { Log = 0, Root = 1, Talk = 2, Entrance = 3 };
inline constexpr int kTemplateCount = 4;

// One set of the four templates, never changed once it is in the store: each a whole
// file plus a zero byte (absent: served as empty) with the pieces it was cut into.
struct TemplateSet {
    std::shared_ptr<const char[]> texts[kTemplateCount];  // shared with later sets
    std::vector<PagePiece> pieces[kTemplateCount];        // views into the text; empty when absent
    std::uint64_t generation = 0;  // the store's count of sets put in place, this one included
};

// Where the set in force is kept. Its lock is held only to copy the pointer.
class TemplateStore {
    mutable Mutex lock;
    std::shared_ptr<const TemplateSet> set GUARDED_BY(lock);  // null: every template absent
    std::uint64_t sets GUARDED_BY(lock) = 0;

    friend std::shared_ptr<const TemplateSet> CurrentTemplates(const TemplateStore& store);
    // Puts `next` in force with the next generation; the set before it goes once no
    // worker holds it. Only the loads below call it.
    friend void PutTemplates(TemplateStore& store, std::shared_ptr<TemplateSet> next);
    friend void FreeTemplates(TemplateStore& store);
};

// The set in force, never null; any thread. Take it once per request and render from it.
std::shared_ptr<const TemplateSet> CurrentTemplates(const TemplateStore& store);

// One template of the set in force, holding its set for as long as the pointer lives:
// `RenderPage(..., *TemplatePieces(store, id), ...)` renders one whole template, whatever
// reset comes meanwhile.
std::shared_ptr<const std::vector<PagePiece>> TemplatePieces(const TemplateStore& store,
                                                             TemplateId id);

// The set's own number, new at every reload of the templates, for a reply that says which
// page a client already has: take it from the set the page is rendered from. Equal
// numbers mean the same templates; a number never comes back. The formats are left out:
// they shape the lines posted after their load, never a page's bytes.
std::uint64_t PageGeneration(const TemplateSet& set);

// The four templates' texts, by TemplateId: each a zero-terminated whole file, or nullptr
// for absent.
using TemplateTexts = std::array<std::unique_ptr<char[]>, kTemplateCount>;

// Puts `texts` in force as one new set, each cut into its pieces (a template whose pieces
// cannot be allocated is stored as absent). False, with the set in force kept, when no
// set could be allocated. Control thread, as the loads that call it.
bool PutTemplateTexts(TemplateStore& store, TemplateTexts texts);


// How reading one template file went: its name, and 0 or the errno that kept it out.
struct TemplateLoad {
    char fileName[kFileNameBufferSize] = {};
    int error = 0;
};
using TemplateLoads = std::array<TemplateLoad, kTemplateCount>;

// Reads Log, Root, Talk, Entrance from the files named in the "Template" section of
// `file` and puts them in force as one set; one that cannot be read is stored as absent,
// and its entry says why.
TemplateLoads LoadTemplates(TemplateStore& store, const ProfileFile& file);

// Marks the four templates absent; each set is released once no worker holds it.
void FreeTemplates(TemplateStore& store);

// Appends a template from the pieces it was cut into (TemplatePieces) to `out`: runs as
// they are, Name, Msg and Col escaped from `form` (Pass: the name the room's forms carry
// on, form.pass, else the Name), Log by the ring's log block. A template with an unclosed
// tag already ends before its opening marker.
void RenderPage(OutputBuffer& out, MessageRing& ring, const std::vector<PagePiece>& pieces,
                const FormFields& form);
