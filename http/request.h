// The record of one request, as the reader parsed it; the form values it carries are the
// room's (chat/form_fields.h). Every text is a zero-terminated view into the
// connection's receive buffer (nullptr when absent) and lives as long as the connection.
// Owned by the connection's worker.
#pragma once

#include <cstdint>

#include "chat/form_fields.h"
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
    // UseForwardedAddress has taken it from the trusted proxy's header.
    char peerAddress[kAddressTextSize] = {};
};
