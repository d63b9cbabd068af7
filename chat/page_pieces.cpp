#include "chat/page_pieces.h"

#include <cstring>
#include <optional>

namespace {

constexpr std::size_t kOpenSize = 5;   // "<!--%"
constexpr std::size_t kCloseSize = 4;  // "%-->"

// The markers are found by their '%', which is rare in a page (unlike '<'), with
// strchr's wide compares. Each returns what strstr would.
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

// The first keyword whose leading bytes the tag spells; an empty tag spells Name's.
std::optional<Fill> SelectKeyword(std::string_view tag) {
    static constexpr struct {
        std::string_view word;
        Fill fill;
    } kKeywords[] = {
        {"Name", Fill::Name}, {"Msg", Fill::Msg}, {"Col", Fill::Col}, {"Log", Fill::Log},
        {"Pass", Fill::Pass}};
    for (const auto& entry : kKeywords) {
        if (tag.size() <= entry.word.size() && entry.word.substr(0, tag.size()) == tag)
            return entry.fill;
    }
    return std::nullopt;
}

// Reads the piece that starts at `at` and moves `at` past it. False at the end of the
// text, and at a tag left unclosed.
bool NextPiece(const char*& at, PagePiece& piece) {
    while (*at != '\0') {
        const char* open = FindOpening(at);
        if (open != at) {  // a run up to the next opening marker or to the end
            const char* end = open != nullptr ? open : at + std::strlen(at);
            piece = {Fill::Bytes, std::string_view(at, static_cast<std::size_t>(end - at))};
            at = end;
            return true;
        }
        const char* tag = at + kOpenSize;
        const char* close = FindClosing(tag);
        if (close == nullptr) return false;
        at = close + kCloseSize;
        std::optional<Fill> fill =
            SelectKeyword(std::string_view(tag, static_cast<std::size_t>(close - tag)));
        if (fill) {
            piece = {*fill, {}};
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<PagePiece> CutIntoPieces(const char* text) {
    std::vector<PagePiece> pieces;
    if (text == nullptr) return pieces;
    PagePiece piece;
    for (const char* at = text; NextPiece(at, piece);) pieces.push_back(piece);
    return pieces;
}
