// Reads one request chunk by chunk into the connection's fixed buffer and splits the
// head into lines in place, all of it within one time limit. A line end that is a CR as
// the very last byte received so far is left for the next read: its LF may still be on
// the way, and ending the line at the CR would turn that LF into an empty line that ends
// the head too early. So a request comes out the same however the network cuts it; the
// price is that a client ending its head with a lone CR is only answered once a byte
// follows (or at the time limit).
#include "http/request_reader.h"

#include <chrono>
#include <cstdint>

#include "platform/ascii.h"
#include "platform/decimal.h"
#include "platform/socket_io.h"

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The number after C white space, as the classic conversion skipped it.
std::int32_t ToInteger(const char* text) {
    while (IsSpace(*text)) ++text;
    return WrappingInt32(text);
}

char* FindByte(char* text, char wanted) {
    for (; *text != '\0'; ++text) {
        if (*text == wanted) return text;
    }
    return nullptr;
}

void ParseRequestLine(char* line, Request& request) {
    request.method = line;
    char* space = FindByte(line, ' ');
    if (space == nullptr) return;
    *space = '\0';
    request.uri = space + 1;
    space = FindByte(request.uri, ' ');
    if (space == nullptr) return;
    *space = '\0';
    request.version = space + 1;
}

void ParseHeaderLine(char* line, Request& request) {
    char* colon = FindByte(line, ':');
    if (colon == nullptr) return;
    *colon = '\0';
    char* value = colon + 1;
    if (EqualsIgnoringAsciiCase(line, "content-length")) request.contentLength = ToInteger(value);
    if (EqualsIgnoringAsciiCase(line, "user-agent")) request.userAgent = value;
    if (EqualsIgnoringAsciiCase(line, "x-forwarded-for")) {
        request.forwardedFor = value;
        ++request.forwardedForLines;
    }
    if (EqualsIgnoringAsciiCase(line, "sec-fetch-site")) request.fetchSite = value;
}

// Splits every complete line from the parse position on; sets `body` at the empty line.
void ParseLines(RequestBuffer& buffer, Request& request) {
    char* data = buffer.data;
    while (data[buffer.parsePosition] != '\0') {
        const std::size_t start = buffer.parsePosition;
        std::size_t end = start;
        while (data[end] != '\0' && data[end] != '\r' && data[end] != '\n') ++end;
        if (data[end] == '\0') return;  // the line is not complete yet
        if (data[end] == '\r' && end + 1 == buffer.length) return;  // its LF may follow
        std::size_t next = end;
        if (data[next] == '\r') data[next++] = '\0';
        if (data[next] == '\n') data[next++] = '\0';
        buffer.parsePosition = next;
        if (end == start) {
            request.body = data + next;
            return;
        }
        if (request.method == nullptr) {
            ParseRequestLine(data + start, request);
        } else {
            ParseHeaderLine(data + start, request);
        }
    }
}

bool IsComplete(const RequestBuffer& buffer, const Request& request) {
    if (request.body == nullptr) return false;
    const long long bodyBytes =
        static_cast<long long>(buffer.length) - (request.body - buffer.data);
    return bodyBytes >= request.contentLength;
}

}  // namespace

StatusCode ReadRequest(int connection, int timeoutSeconds, RequestBuffer& buffer,
                       Request& request) {
    using Clock = std::chrono::steady_clock;
    const int timeout = timeoutSeconds < 0 ? 0 : timeoutSeconds;
    // One deadline for the whole request, so a client that trickles a byte at a time
    // cannot hold its slot past `timeout`; no single wait can then last longer either.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout);
    buffer.data[buffer.length] = '\0';
    for (;;) {
        const WaitResult wait = WaitReadable(connection, deadline);
        if (wait == WaitResult::TimedOut) return 408;
        if (wait == WaitResult::Failed) return 500;

        const long waiting = BytesWaiting(connection);
        if (waiting <= 0) return 500;  // the peer closed early, or the query failed
        if (static_cast<std::size_t>(waiting) >= buffer.room) return 414;

        const long got = Receive(connection, buffer.data + buffer.length,
                                 static_cast<std::size_t>(waiting));
        if (got < 0) return 500;
        buffer.length += static_cast<std::size_t>(got);
        buffer.room -= static_cast<std::size_t>(got);
        buffer.data[buffer.length] = '\0';

        if (request.body == nullptr) ParseLines(buffer, request);
        if (IsComplete(buffer, request)) {
            PeerAddress(connection, request.peerAddress);
            return 0;
        }
        // Past the deadline a wait no longer waits; bytes that keep coming still end here.
        if (Clock::now() >= deadline) return 408;
    }
}
