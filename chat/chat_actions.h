// The room's two actions, run on connection workers: entering ("/top") and posting a
// line ("/log"). Each raises its event-log record (the browser's values on one line),
// pushes an escaped HTML line built from the operator's format with what the operator
// is told of it, and notes the participant (name and address); a record or line
// that would pass 1023 bytes gives up bytes of the browser's values, after a whole
// character, never of the format, the address or the time stamp. The ring and the log
// take their own locks. With LogTimeStamp a Talk record names the poster's address too
// ("%s (%s) : %s %s"), and an Entry record the User-Agent without the blanks after the
// header's colon.
#pragma once

#include <cstddef>
#include <ctime>

#include "chat/templates.h"

struct FormFields;
struct Room;

// Who asks, as the HTTP layer knows it: the participant's address (AddressText's form,
// the trusted proxy's word for it taken already) and the User-Agent line (nullptr: none
// came). Views into the request, for the action's length.
struct Visitor {
    const char* address;
    const char* userAgent;
};

// "(%m/%d %H:%M)" of `when` in local time (localtime_r, safe on any thread).
void TimeStamp(std::time_t when, char (&out)[80]);

// With a non-empty Name: logs the entry, pushes the entry line and returns the Talk page
// as the one to answer with; otherwise does nothing and returns the Entrance page.
TemplateId EnterRoom(Room& room, const Visitor& visitor, const FormFields& form);

// With non-empty Name and Msg: logs the line and pushes it (the colour format when Col
// is present, even empty). Sends nothing.
void PostLine(Room& room, const Visitor& visitor, const FormFields& form);
