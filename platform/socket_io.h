// The few blocking socket operations the server uses, on POSIX sockets. Every call is
// made on the thread that owns the descriptor (a connection's worker, or the window
// thread for the listening socket).
#pragma once

#include <chrono>
#include <cstddef>

#include "platform/address_text.h"

// One reply's sends so far, across every SendAll of it: what the kernel has taken from
// us, and how much of that the client had taken at the last look and since when, so
// that a reply waits for its client, not for a send buffer that the kernel may grow.
struct SendProgress {
    bool started = false;
    bool givenUp = false;
    long limitSeconds = 0;  // the connection's send limit, read at the first send; 0: none
    long long handed = 0;  // bytes the kernel took from us
    long long taken = 0;   // of them, the most the client had taken at a look
    std::chrono::steady_clock::time_point since{};  // when `taken` last grew
};

// Sends every byte of a reply's part, looping on short writes; failures are ignored.
// Never raises SIGPIPE on a peer that has gone away (MSG_NOSIGNAL). With a send limit on
// the connection (LimitSendWaits), the reply is given up once its client has taken
// nothing of it for the limit, counted by what the client acknowledged (SIOCOUTQ), not
// by what send() accepted: every later send of it returns at once, the connection is
// shut for writing, and closing it resets it instead of leaving the rest to the kernel.
void SendAll(int connection, const void* data, std::size_t length, SendProgress& reply);

// A reply sent in one part.
void SendAll(int connection, const void* data, std::size_t length);

// Of the `handed` bytes given to the kernel on the TCP `connection`, those its client has
// acknowledged (SIOCOUTQ counts the rest, sent or not): the progress the send limit
// watches. -1 when the kernel cannot say.
long long AcknowledgedBytes(int connection, long long handed);

// Bounds the sends on `socket`, and on the connections accepted from it if it listens
// (Linux copies the option to them): a reply whose client takes nothing for `seconds`
// (at least 1) is given up, however long the whole reply takes while the client keeps
// reading. 0 when the limit is set, else the errno of the failed setsockopt.
int LimitSendWaits(int socket, int seconds);

enum class WaitResult { Readable, TimedOut, Failed, Stopped };

// Waits until `connection` is readable (which includes a closed peer), at most until
// `deadline`; a deadline already past looks once and returns at once. Uses poll(),
// which has no descriptor-number limit unlike select(). With a `stopEvent` (an eventfd,
// -1 for none), its becoming readable ends the wait with Stopped, unless the connection
// is readable too.
WaitResult WaitReadable(int connection, std::chrono::steady_clock::time_point deadline,
                        int stopEvent = -1);

// One poll() of a wait until `deadline`, seen at `now`: how long it may wait, rounded up
// so that it never ends before the deadline and cut to what poll() takes, and whether
// that reaches the deadline, so that its timing out ends the wait.
struct PollSpan {
    int milliseconds;
    bool reachesDeadline;
};
PollSpan PollSpanUntil(std::chrono::steady_clock::time_point deadline,
                       std::chrono::steady_clock::time_point now);

// Bytes waiting to be received (FIONREAD), 0 when the peer has closed, -1 on failure.
long BytesWaiting(int connection);

// recv() with no flags: bytes received, or -1.
long Receive(int connection, char* buffer, std::size_t length);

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

// Accepts a connection on the listening socket `listening` (close-on-exec), with its
// peer's address, as the accept gives it, into `address` as AddressText writes it. A
// connection whose peer is no IPv4 or IPv6 address, or an unspecified one, is closed at
// once and is no connection: -1 with ECONNABORTED, as for one aborted before the accept.
// Otherwise accept4's result and errno.
int AcceptConnection(int listening, char (&address)[kAddressTextSize]);

// A short description of the socket library for the start-up line, e.g. "Linux 6.1.0-28-amd64
// (POSIX sockets, TCP over IPv4 and IPv6)".
const char* SocketLibraryDescription();
