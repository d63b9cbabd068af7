// An OutputBuffer whose drain is a connection: the reply's pieces leave in few sends, and
// the reply's send bound (SendProgress) runs across all of them. Made by the HTTP layer
// on the connection's worker for each reply.
#pragma once

#include "platform/output_buffer.h"
#include "platform/send_bound.h"

struct SendBuffer : OutputBuffer {
    explicit SendBuffer(int c);

    int connection;
    SendProgress reply;  // one reply's sends: its bound runs across all of them
};
