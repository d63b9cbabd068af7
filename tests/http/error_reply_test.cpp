/*
 * Checks the complete bytes of an error reply, and that they leave in one write, by sending it
 * into a local socket pair and reading the other end. One reply is spelled out in full; the others
 * are compared with text built from a status and its reason. A last test sends to a peer that has
 * already closed.
 */
#include "http/error_reply.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

// The reason serves both as the status line's phrase and as the body, so Content-Length is its
// size: "Not Found" gives 9.
std::string Expected(int status, const std::string& reason) {
    return "HTTP/1.0 " + std::to_string(status) + " " + reason +
           "\r\nPragma: no-cache\r\nServer: Kestavor/0.8c\r\nContent-type: text/plain\r\n"
           "Content-Length: " + std::to_string(reason.size()) +
           "\r\nConnection: Close\r\n\r\n" + reason;
}

// A datagram-like pair keeps write boundaries: one receive is exactly one write, so
// the reply is seen to leave in a single write, header and reason together.
std::string OneWrite(StatusCode status) {
    // The buffer is larger than any reply expected here; a SOCK_SEQPACKET receive would discard
    // whatever did not fit.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) return "<no socket pair>";
    SendErrorReply(pair[0], status);
    char bytes[4096];
    // The reply is already queued when SendErrorReply returns, so not waiting loses nothing, and a
    // reply that was never sent shows up as a failed test instead of a hang.
    const ssize_t got = recv(pair[1], bytes, sizeof bytes, MSG_DONTWAIT);
    close(pair[0]);
    close(pair[1]);
    return got < 0 ? "<nothing sent>" : std::string(bytes, static_cast<std::size_t>(got));
}

TEST(ErrorReply, NotFoundByteForByte) {
    EXPECT_EQ(OneWrite(404),
              "HTTP/1.0 404 Not Found\r\nPragma: no-cache\r\nServer: Kestavor/0.8c\r\n"
              "Content-type: text/plain\r\nContent-Length: 9\r\nConnection: Close\r\n\r\n"
              "Not Found");
}

// A status outside the table changes the status line as well as the reason: 200 is sent as "500
// Internal Server Error", and so is -404, whose sign is not dropped.
TEST(ErrorReply, EveryStatusOfTheTableAndUnknownOnesAs500) {
    struct Case {
        StatusCode status;
        int sent;
        const char* reason;
    } cases[] = {
        {400, 400, "Bad Request"},
        {403, 403, "Forbidden"},
        {404, 404, "Not Found"},
        {405, 405, "Method Not Allowed"},
        {408, 408, "Request Time-out"},
        {414, 414, "Request-URI Too Long"},
        {505, 505, "HTTP Version Not Supported"},
        {500, 500, "Internal Server Error"},
        {0, 500, "Internal Server Error"},
        {200, 500, "Internal Server Error"},
        {401, 500, "Internal Server Error"},
        {-404, 500, "Internal Server Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(OneWrite(c.status), Expected(c.sent, c.reason));
    }
}

TEST(ErrorReply, PeerGoneIsNoSignal) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    close(pair[1]);
    SendErrorReply(pair[0], 400);  // a SIGPIPE would end the test program here
    close(pair[0]);
}

}  // namespace
