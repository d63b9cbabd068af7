// Whether a request's If-None-Match names an entity tag, the comparison a revalidating
// browser or proxy relies on: weak, so that W/"x" (what nginx makes of "x" when it
// compresses a page) names "x" too; a list of tags names each of them; "*" names any.
// Pure text work; safe on any thread.
#pragma once

#include <string_view>

// `field` is the header's value as received (nullptr: no such header); `tag` a quoted
// entity tag, "..." with its quotes. A field that is not a well-formed list names
// nothing after the point where it goes wrong, so it can only cost a full page.
bool NamesEntityTag(const char* field, std::string_view tag);
