// The plain-text error replies ("HTTP/1.0 404 Not Found" and so on). Runs on workers.
#pragma once

#include "http/request.h"

// Sends the header and the reason text (or `text` in its place, ASCII, for a reply that
// says more than its status); a status outside the table goes as 500.
void SendErrorReply(int connection, StatusCode status, const char* text = nullptr);

// The text of the 403 for a name reserved for another trip, which the sample room's
// script reads to say why.
inline constexpr const char* kReservedNameText = "Forbidden: reserved name";
