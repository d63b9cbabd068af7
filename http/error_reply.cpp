// Header and reason leave in one write: two small writes would stall on the peer's
// delayed ACK.
#include "http/error_reply.h"

#include <cstring>

#include "platform/format.h"
#include "platform/send_bound.h"
#include "platform/version.h"

namespace {

// The reason fills the status line and is also the body, so Content-Length is its length: 9 for
// "Not Found".
const char kErrorHeader[] =
    "HTTP/1.0 %d %s\r\nPragma: no-cache\r\nServer: " KESTAVOR_SERVER_TOKEN "\r\n"
    "Content-type: text/plain\r\nContent-Length: %d\r\nConnection: Close\r\n\r\n";

const char* ReasonOf(StatusCode status) {
    switch (status) {
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Time-out";
        case 414: return "Request-URI Too Long";
        case 505: return "HTTP Version Not Supported";
        default: return nullptr;
    }
}

}  // namespace

void SendErrorReply(int connection, StatusCode status, const char* text) {
    const char* reason = ReasonOf(status);
    if (reason == nullptr) {
        status = 500;
        reason = "Internal Server Error";
    }
    const char* body = text != nullptr ? text : reason;
    const std::size_t bodyLength = std::strlen(body);
    char reply[kFormatBufferSize + 32];
    char header[kFormatBufferSize];
    const std::size_t headerLength =
        FormatText(header, kErrorHeader, {status, reason, static_cast<int>(bodyLength)});
    std::memcpy(reply, header, headerLength);
    std::memcpy(reply + headerLength, body, bodyLength);
    SendAll(connection, reply, headerLength + bodyLength);
}
