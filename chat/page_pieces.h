// The tag syntax of a page template: a template is a sequence of pieces, runs of its own
// bytes and "<!--%tag%-->" tags, in order. The templates are cut into pieces once, when
// they are loaded, so that rendering a page only copies runs and fills tags. Pure text
// work with no state; safe on any thread.
#pragma once

#include <string_view>
#include <vector>

// What a piece puts on the page: its own bytes, or what a tag's keyword stands for.
enum class Fill { Bytes, Name, Msg, Col, Log, Pass };

struct PagePiece {
    Fill fill;
    std::string_view bytes;  // the run, for Fill::Bytes; empty for a tag
};

// The whole of a zero-terminated `text` (nullptr: none) as pieces, views into it, in
// order. A tag left unclosed ends the pieces before its opening marker; a tag that
// selects no keyword gives no piece, as it sends nothing; a run is never empty.
// Allocates: std::bad_alloc is the caller's to catch.
std::vector<PagePiece> CutIntoPieces(const char* text);
