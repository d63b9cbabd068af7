// The few blocking socket operations the server uses, on POSIX sockets. Every call is
// made on the thread that owns the descriptor (a connection's worker, or the window
// thread for the listening socket).
#pragma once

#include <chrono>
#include <cstddef>

#include "platform/address_text.h"

// Sends every byte, looping on short writes; failures are ignored. Never raises
// SIGPIPE on a peer that has gone away (MSG_NOSIGNAL). A send that runs out of its
// time limit (LimitSendWaits) gives the connection up: every later send on it fails at
// once, and closing it resets it instead of leaving the unsent bytes to the kernel.
void SendAll(int connection, const void* data, std::size_t length);

// Bounds the sends on `socket`, and on the connections accepted from it if it listens
// (Linux copies the option to them): a send whose peer takes nothing for `seconds` (at
// least 1) gives up, however long the whole reply takes while the peer keeps reading.
void LimitSendWaits(int socket, int seconds);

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

// Shuts the connection down in both directions, then closes it.
void ShutdownAndClose(int connection);

// The peer's address into `out` as AddressText writes it; "0.0.0.0" when it cannot be
// obtained or is not an IP address. Safe on any thread.
void PeerAddress(int connection, char (&out)[kAddressTextSize]);

// A short description of the socket library for the start-up line, e.g. "Linux 6.1.0-28-amd64
// (POSIX sockets, TCP over IPv4 and IPv6)".
const char* SocketLibraryDescription();
