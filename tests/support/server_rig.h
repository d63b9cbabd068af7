// The server tests' rig, over loopback: connections held part-sent so that each keeps a
// worker busy, the count of busy workers, and a socket that keeps a port from being
// listened on. Used on the test thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/page_header.h"

struct Server;

// Workers that are not waiting idle for a connection: those serving one, and those of
// a stopped run that have yet to end.
int BusyWorkers(Server& server);

// Waits (bounded, about 10 s) until exactly `count` workers are busy.
bool WaitForBusy(Server& server, int count);

// Whether anything (or the end) arrives on `fd` within `ms`: used to show that a reply
// has NOT come while it must not.
bool Answered(int fd, int ms);

// A connection to 127.0.0.1:port that has sent `requestLine` and its line end but not the
// empty line that ends the head, so the worker that takes it stays busy with it; -1 when
// it could not connect.
int HoldConnection(int port, std::string_view requestLine = "GET / HTTP/1.0");

// Sends the empty line a held connection's head lacks, reads the whole reply and closes.
// A stop closes such a connection at once, as its request is not in.
std::string ReleaseConnection(int held);

// A loopback client with a receive buffer of `receiveBuffer` bytes at a normal segment
// size (1460), so that a page larger than the socket buffers makes the server's send
// wait for it to read; -1 when it could not connect.
int NarrowClient(int port, int receiveBuffer);

// More than the socket buffers of a HoldPage connection hold.
inline constexpr std::size_t kLargePageBytes = 256 * 1024;

// A connection that has sent the whole `request` and reads nothing (a NarrowClient with
// the smallest buffer), for a page of at least kLargePageBytes: once it is answered, its
// worker stays in its send, being answered through a stop, until ReadHeldPage or the
// Timeout. -1 when it could not connect or no reply began within 10 s.
int HoldPage(int port, std::string_view request = "GET / HTTP/1.0\r\n\r\n");

// Reads the whole reply of a held page and closes.
std::string ReadHeldPage(int held);

// A socket listening on 127.0.0.1:port (0: a port of its own), so that nobody else can
// listen there while it lives. It sets SO_REUSEADDR, as the server does, so a port that
// FreePort reserved can be blocked too.
struct PortBlocker {
    explicit PortBlocker(int port = 0);
    ~PortBlocker();
    PortBlocker(const PortBlocker&) = delete;
    PortBlocker& operator=(const PortBlocker&) = delete;
    int fd = -1;
    int port = 0;
    bool listening = false;
};

// Whether a listener could be opened on 127.0.0.1:port now (one is opened and closed).
bool CanListenOn(int port);
