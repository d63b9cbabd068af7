// The tag syntax of a page template: a template is a sequence of pieces, runs of its own
// bytes and "<!--%tag%-->" tags, in order. The templates are cut into pieces once, when
// they are loaded, so that rendering a page only copies runs and fills tags. Pure text
// work with no state; safe on any thread.
#pragma once

#include <string_view>
#include <vector>

// What a piece puts on the page: its own bytes, or what a tag's keyword stands for.
enum class Fill { Bytes, Name, Msg, Col, Log };

struct PagePiece {
    Fill fill;
    std::string_view bytes;  // the run, for Fill::Bytes; empty for a tag
};

// Reads the piece that starts at `at` and moves `at` past it. Returns false at the end
// of the text, and at a tag left unclosed: the page ends before its opening marker. A
// tag that selects no keyword is passed over, as it sends nothing. A run is never empty.
bool NextPiece(const char*& at, PagePiece& piece);

// The whole of a zero-terminated `text` (nullptr: none) as pieces, views into it, in
// order. Allocates: std::bad_alloc is the caller's to catch.
std::vector<PagePiece> CutIntoPieces(const char* text);
