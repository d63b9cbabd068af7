// Reads one request from an accepted connection into its fixed 8 KB buffer, splitting
// the head into lines in place as it arrives. Runs on the connection's worker; the whole
// request must be in within `timeout` seconds of the first wait, however it trickles.
// A CR LF, a lone CR and a lone LF each end a line, however the network cuts them.
#pragma once

#include <cstddef>

#include "http/request.h"

struct RequestBuffer {
    static constexpr std::size_t kSize = 8192;

    char data[kSize];
    std::size_t length = 0;       // bytes received; data[length] is always 0
    std::size_t room = kSize - 1; // bytes that may still be received
    std::size_t parsePosition = 0;
    bool lateLf = false;  // a final CR was taken alone; an LF right after it is its own
};

// What ReadRequest returns when the server stops while the request is not in yet: the
// connection goes at once, with no reply (it has sent nothing that could be answered).
inline constexpr StatusCode kStoppedUnread = -1;

// 0 when `request` holds a complete request; else 408 (not complete in time), 414 or
// 500, or kStoppedUnread once `stopEvent` (an eventfd, -1 for none) is readable while
// the reader would wait for the peer. `timeoutSeconds` is the setting in force when
// reading began; below 0 counts as 0. `request.peerAddress` is the caller's and stays
// as it was.
StatusCode ReadRequest(int connection, int timeoutSeconds, RequestBuffer& buffer,
                       Request& request, int stopEvent = -1);

// Whether the client may still send once its reply has gone, so that the close must read
// what comes rather than reset the connection: a request other than GET and HEAD, one with
// a body (some clients send a CR LF after it), bytes already read past the request, a head that ended at a lone CR
// (its LF may follow), or a request that was not read to its end (400, 414, 500). A
// complete GET or HEAD with nothing after it, a 408 and a stop may close at once; bytes
// that wait in the connection are still looked for at the close.
bool ClientMaySendMore(const RequestBuffer& buffer, const Request& request, StatusCode read);
