// The close of a served connection, which lets its client read the whole reply: called
// by a connection's worker when its request is done. It drains what the client still
// sends within fixed bounds of time and bytes, so that no client can hold a worker, and
// ends the drain at once when the run stops.
#pragma once

#include <chrono>

// How long, and how many bytes, a connection's close reads and discards what its client
// still sends (a CR LF after a POST body, pipelined requests, the rest of an oversized
// request): enough for a client to see the end of its reply and close, little enough
// that 50 new clients a second that never close hold a tenth of a 50-slot room. The
// drain ends after kCloseDrainQuiet without a byte, and after kCloseDrainTime whatever
// comes; a byte that comes later meets a closed socket, whose reset may cost a client
// the part of its reply that it has not yet read.
inline constexpr std::chrono::milliseconds kCloseDrainQuiet{200};
inline constexpr std::chrono::milliseconds kCloseDrainTime{500};
inline constexpr long kCloseDrainBytes = 64 * 1024;

// Closes a served connection. When the client may still send (`clientMaySend`) or bytes
// wait unread, it closes as web servers do: shuts it for writing, so the client sees the
// end of its reply, then reads and discards what it still sends until it closes, within
// the bounds above, then closes; bytes left unread at a close() make the kernel reset the
// connection and drop the part of the reply not yet delivered. Otherwise it closes at
// once. The drain ends at once when `stopEvent` (an eventfd, -1 for none) is readable,
// whatever the client sends; a reply that was given up (SendAll) is reset at once.
void CloseConnection(int connection, int stopEvent = -1, bool clientMaySend = true);
