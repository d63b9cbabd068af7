// The check the routes that change the room make before they change it: used by the
// dispatch on a connection's worker thread. A refused address changes nothing, and its
// turning away is recorded at most once a minute per rule.
#pragma once

struct Room;

// For the routes that change the room: true when `address` is refused, so the request
// gets the 403 reply and changes nothing. At most one System record per rule per minute
// says so (`entering`: an entry, else a post).
bool TurnAwayRefused(Room& room, const char* address, bool entering);
