// The sends of a reply on a connection, bounded by what its client takes: used by the
// connection's send buffer and the error and conditional replies, on the connection's
// worker thread (LimitSendWaits: on the control thread, for the listening socket). A
// send never raises SIGPIPE, and a reply whose client takes nothing for the limit is
// given up rather than left to wait.
#pragma once

#include <chrono>
#include <cstddef>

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
