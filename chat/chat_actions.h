// The room's two actions, run on connection workers: entering ("/top") and posting a
// line ("/log"). Each raises its event-log record (the browser's values on one line),
// pushes an escaped HTML line built from the operator's format with what the operator
// is told of it, and notes the participant (name and request.peerAddress); a record or line
// that would pass 1023 bytes gives up bytes of the browser's values, after a whole
// character, never of the format, the address or the time stamp. The ring and the log
// take their own locks. With LogTimeStamp a Talk record names the poster's address too
// ("%s (%s) : %s %s"), and an Entry record the User-Agent without the blanks after the
// header's colon.
#pragma once

#include <cstddef>
#include <ctime>

struct FormFields;
struct Request;
struct Room;

// "(%m/%d %H:%M)" of `when` in local time (localtime_r, safe on any thread).
void TimeStamp(std::time_t when, char (&out)[80]);

// With a non-empty Name: logs the entry, pushes the entry line, sends the Talk page;
// otherwise sends the Entrance page only.
void EnterRoom(Room& room, int connection, const Request& request, const FormFields& form);

// With non-empty Name and Msg: logs the line and pushes it (the colour format when Col
// is present, even empty). Sends nothing.
void PostLine(Room& room, const Request& request, const FormFields& form);
