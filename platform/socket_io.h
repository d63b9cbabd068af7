// The few blocking socket operations the server uses, on POSIX sockets. Every call is
// made on the thread that owns the descriptor (a connection's worker, or the window
// thread for the listening socket).
#pragma once

#include <chrono>
#include <cstddef>

#include "platform/address_text.h"

// Sends every byte, looping on short writes; failures are ignored. Never raises
// SIGPIPE on a peer that has gone away (MSG_NOSIGNAL).
void SendAll(int connection, const void* data, std::size_t length);

enum class WaitResult { Readable, TimedOut, Failed };

// Waits until `connection` is readable (which includes a closed peer), at most until
// `deadline`; a deadline already past looks once and returns at once. Uses poll(),
// which has no descriptor-number limit unlike select().
WaitResult WaitReadable(int connection, std::chrono::steady_clock::time_point deadline);

// Bytes waiting to be received (FIONREAD), 0 when the peer has closed, -1 on failure.
long BytesWaiting(int connection);

// recv() with no flags: bytes received, or -1.
long Receive(int connection, char* buffer, std::size_t length);

// Shuts the connection down in both directions, then closes it.
void ShutdownAndClose(int connection);

// The peer's address into `out` as AddressText writes it; "0.0.0.0" when it cannot be
// obtained or is not an IP address. Safe on any thread.
void PeerAddress(int connection, char (&out)[kAddressTextSize]);

// A short description of the socket library for the start-up line, e.g. "Linux 6.1.0
// sockets (IPv4, TCP)".
const char* SocketLibraryDescription();
