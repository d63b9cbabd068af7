// Reads one request chunk by chunk into the connection's fixed buffer and splits the
// head into lines in place, all of it within one time limit. A CR that is the last byte
// received so far ends its line at once; an LF that then begins the next read belongs to
// that line end (TakeLateLf), so a CR LF cut by the network is still one line end, and
// a client that ends its lines with a lone CR is served without a wait.
#include "http/request_reader.h"

#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/ascii.h"
#include "platform/decimal.h"
#include "platform/socket_receive.h"

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The number after C white space, as the classic conversion skipped it.
std::int32_t ToInteger(const char* text) {
    while (IsSpace(*text)) ++text;
    return WrappingInt32(text);
}

void ParseRequestLine(char* line, Request& request) {
    request.method = line;
    char* space = std::strchr(line, ' ');
    if (space == nullptr) return;
    *space = '\0';
    request.uri = space + 1;
    space = std::strchr(request.uri, ' ');
    if (space == nullptr) return;
    *space = '\0';
    request.version = space + 1;
}

void ParseHeaderLine(char* line, Request& request) {
    char* colon = std::strchr(line, ':');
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
    if (EqualsIgnoringAsciiCase(line, "host")) request.host = value;
    if (EqualsIgnoringAsciiCase(line, "origin")) request.origin = value;
    if (EqualsIgnoringAsciiCase(line, "referer")) request.referer = value;
    if (EqualsIgnoringAsciiCase(line, "if-none-match")) request.ifNoneMatch = value;
}

// Where the line from `start` ends: its first CR or LF, or the zero byte where the data
// (or the part of the head that can be parsed) ends.
std::size_t LineEnd(const RequestBuffer& buffer, std::size_t start) {
    const char* data = buffer.data;
    std::size_t end = start;
    while (data[end] != '\0' && data[end] != '\r' && data[end] != '\n') ++end;
    return end;
}

// Splits every complete line from the parse position on; sets `body` at the empty line.
void ParseLines(RequestBuffer& buffer, Request& request) {
    char* data = buffer.data;
    while (data[buffer.parsePosition] != '\0') {
        const std::size_t start = buffer.parsePosition;
        const std::size_t end = LineEnd(buffer, start);
        if (data[end] == '\0') return;  // the line is not complete yet
        // Its LF, if it has one, comes with the next read.
        if (data[end] == '\r' && end + 1 == buffer.length) buffer.lateLf = true;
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

// New bytes from `first` on: an LF right after a CR that was taken alone is part of
// that line end, whether the line went on or was the empty line that began the body.
void TakeLateLf(RequestBuffer& buffer, Request& request, std::size_t first) {
    if (!buffer.lateLf) return;
    buffer.lateLf = false;
    if (buffer.data[first] != '\n') return;
    buffer.data[first] = '\0';
    if (request.body == buffer.data + first) ++request.body;
    else buffer.parsePosition = first + 1;
}

bool IsComplete(const RequestBuffer& buffer, const Request& request) {
    if (request.body == nullptr) return false;
    const long long bodyBytes =
        static_cast<long long>(buffer.length) - (request.body - buffer.data);
    return bodyBytes >= request.contentLength;
}

}  // namespace

StatusCode ReadRequest(int connection, int timeoutSeconds, RequestBuffer& buffer,
                       Request& request, int stopEvent) {
    using Clock = std::chrono::steady_clock;
    const int timeout = timeoutSeconds < 0 ? 0 : timeoutSeconds;
    // One deadline for the whole request, so a client that trickles a byte at a time
    // cannot hold its slot past `timeout`; no single wait can then last longer either.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout);
    buffer.data[buffer.length] = '\0';
    for (;;) {
        const WaitResult wait = WaitReadable(connection, deadline, stopEvent);
        if (wait == WaitResult::Failed) return 500;
        if (wait == WaitResult::Stopped) return kStoppedUnread;
        const long waiting = wait == WaitResult::Readable ? BytesWaiting(connection) : 0;
        if (waiting < 0) return 500;  // the query failed
        if (wait == WaitResult::TimedOut) return 408;
        if (waiting == 0) return 500;  // the peer closed early
        if (static_cast<std::size_t>(waiting) >= buffer.room) return 414;

        const std::size_t first = buffer.length;
        const long got = Receive(connection, buffer.data + buffer.length,
                                 static_cast<std::size_t>(waiting));
        if (got < 0) return 500;
        buffer.length += static_cast<std::size_t>(got);
        buffer.room -= static_cast<std::size_t>(got);
        buffer.data[buffer.length] = '\0';

        if (got > 0) TakeLateLf(buffer, request, first);
        if (request.body == nullptr) ParseLines(buffer, request);
        if (IsComplete(buffer, request)) return 0;
        // Past the deadline a wait no longer waits: bytes that keep coming still end here.
        if (Clock::now() >= deadline) return 408;
    }
}

bool ClientMaySendMore(const RequestBuffer& buffer, const Request& request, StatusCode read) {
    if (read == 408 || read == kStoppedUnread) return false;
    if (read != 0) return true;
    if (request.contentLength > 0 || buffer.lateLf) return true;
    const char* method = request.method == nullptr ? "" : request.method;
    if (!EqualsIgnoringAsciiCase(method, "GET") && !EqualsIgnoringAsciiCase(method, "HEAD"))
        return true;  // a POST, or a method that is refused and may have a body
    const long long bodyBytes =
        static_cast<long long>(buffer.length) - (request.body - buffer.data);
    return bodyBytes > request.contentLength;
}
