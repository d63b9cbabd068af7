// The pages that post nothing, "/" and "/log" asked for by GET or HEAD without any form
// value, sent with an entity tag; a client whose If-None-Match names the page's current
// tag gets "HTTP/1.0 304 Not Modified" and no body instead. Every other request gets its
// page exactly as before. The tag changes whenever the page's bytes may: it is made of
// the process's nonce (a restart), the page generation (templates or formats reloaded),
// the page and the ring's version (a line pushed or removed). Runs on connection workers.
#pragma once

#include "http/request.h"
#include "chat/templates.h"

struct Room;

// Sends the page `page` for `request`: as a 304 when the request may be answered so and
// names the current tag, otherwise the page, with its ETag line where it may have one.
void SendReadPage(Room& room, int connection, const Request& request, const FormFields& form,
                  TemplateId page);
