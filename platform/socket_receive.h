// Waiting for and reading what a connection's peer sends, for the request reader, the
// draining close and the operator's connections, on the thread that owns the
// descriptor. Failures are results, never signals; an interrupted call is retried.
#pragma once

#include <chrono>
#include <cstddef>

enum class WaitResult { Readable, TimedOut, Failed, Stopped };

// Waits until `connection` is readable (which includes a closed peer), at most until
// `deadline`; a deadline already past looks once and returns at once. Uses poll(),
// which has no descriptor-number limit unlike select(). With a `stopEvent` (an eventfd,
// -1 for none), its becoming readable ends the wait with Stopped, unless the connection
// is readable too.
WaitResult WaitReadable(int connection, std::chrono::steady_clock::time_point deadline,
                        int stopEvent = -1);

// Bytes waiting to be received (FIONREAD), 0 when the peer has closed, -1 on failure.
long BytesWaiting(int connection);

// recv() with no flags: bytes received, or -1.
long Receive(int connection, char* buffer, std::size_t length);
