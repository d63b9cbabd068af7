// The operator socket's thread: it accepts kestavord's commands and serves up to
// kOperatorConnectionsAtOnce of them at once, each through one poll() loop with its own
// deadlines, so that a client that sends nothing or reads nothing holds up nobody but
// itself, and the stop event ends every wait at once. Started by OpenOperatorSocket.
#pragma once

#include <cstddef>

struct OperatorSocket;

// How many connections are served at once; further clients wait in the listen queue.
// A few is enough for operators and their scripts, and bounds the descriptors it holds.
inline constexpr std::size_t kOperatorConnectionsAtOnce = 4;

// The thread's body, `argument` the OperatorSocket (as StartJoinableThread takes it).
// Returns once the socket's stop event is signalled, every connection closed.
void ServeOperatorConnections(void* argument);
