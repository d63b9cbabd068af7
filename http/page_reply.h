// A page's reply: the 145-byte success header, an optional line of its own (the page's
// ETag), then the page the room renders into the reply's send buffer. Every byte of a
// reply's head is the HTTP layer's; the room writes bodies only. Runs on connection
// workers.
#pragma once

#include <string_view>
#include <vector>

#include "chat/form_fields.h"
#include "chat/templates.h"

struct MessageRing;

extern const char kSuccessHeader[];  // the 145 header bytes
inline constexpr int kSuccessHeaderLength = 145;

// Sends the success header, `headerLine` (a whole line with its CR LF, or empty) after
// its last line, and the page of `pieces` filled from `form` and the ring.
void SendPage(int connection, MessageRing& ring, const std::vector<PagePiece>& pieces,
              const FormFields& form, std::string_view headerLine = {});
