// The records of one request: what the reader parsed and the three form values. The
// HTTP layer fills them and the room's actions and pages read them; they live with the
// room, the layer the HTTP one builds on. Every text is a zero-terminated view into the connection's receive buffer
// (nullptr when absent) and lives as long as the connection. Owned by the connection's
// worker.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/address_text.h"

// 0 when the request was answered with a page; otherwise the HTTP status of the error
// reply to send (400, 403, 404, 405, 408, 414, 500).
using StatusCode = int;

struct Request {
    char* method = nullptr;
    char* uri = nullptr;
    char* version = nullptr;
    std::int32_t contentLength = 0;
    char* userAgent = nullptr;
    char* forwardedFor = nullptr;  // X-Forwarded-For, the last such line
    int forwardedForLines = 0;     // how many X-Forwarded-For lines came
    char* fetchSite = nullptr;     // Sec-Fetch-Site, the last such line
    char* host = nullptr;          // Host, the last such line
    char* origin = nullptr;        // Origin, the last such line
    char* referer = nullptr;       // Referer, the last such line
    char* ifNoneMatch = nullptr;   // If-None-Match, the last such line
    char* body = nullptr;
    // A copy, as AddressText writes it: the peer's address as the accept gave it (the
    // worker puts it here; the reader leaves it alone), or the participant's once
    // TakeForwardedAddress has taken it from the trusted proxy's header.
    char peerAddress[kAddressTextSize] = {};
};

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

// A text of these records that is absent or empty: both count as not given.
inline bool IsEmpty(const char* text) { return text == nullptr || *text == '\0'; }
