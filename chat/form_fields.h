// What the room reads of a request besides the visitor's address: the form values Name,
// Msg and Col, as the HTTP layer decoded them, and the User-Agent's value. Each text is a
// zero-terminated view into the connection's receive buffer (nullptr when absent) and
// lives as long as the connection. Owned by the connection's worker.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

struct FormFields {
    char* name = nullptr;  // "Name"
    char* msg = nullptr;   // "Msg"
    char* col = nullptr;   // "Col"
    // Filled once trips are read (chat/trip_names.h): the name as the room's forms carry
    // it on (the "Pass" tag; null: the Name's), and the trip's bytes at the end of name.
    char* pass = nullptr;
    std::size_t tripBytes = 0;
};

// A User-Agent's value without the blanks after the header's colon, which are no part
// of the browser's name (the plain Entry record keeps them as they came).
inline std::string_view AgentOf(const char* header) {
    const std::string_view value(header);
    return value.substr(std::min(value.find_first_not_of(" \t"), value.size()));
}

// A value that is absent or empty: both count as not given.
inline bool IsEmpty(const char* text) { return text == nullptr || *text == '\0'; }
