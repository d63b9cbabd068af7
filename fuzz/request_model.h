// A model of what the request reader must make of a connection's chunks, for the reader
// fuzz target to compare the real reader against. It is written from the reading rules
// and shaped unlike the reader: the reader splits lines as they arrive and keeps its
// place, while the model reads everything that has arrived afresh after each chunk, as
// one text, and asks of it whether a whole request is there and what its fields are.
// Its zero bytes go where the reader must write them. Runs on the fuzzing thread.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace requestmodel {

inline constexpr std::size_t kAbsent = std::string::npos;
inline constexpr std::size_t kMostBytes = 8190;

struct Outcome {
    int status = 500;
    bool decided = true;  // false when the rules leave the result to the implementer
    std::string data;     // the bytes received, with the separators zeroed
    std::size_t method = kAbsent, uri = kAbsent, version = kAbsent, userAgent = kAbsent;
    std::size_t forwardedFor = kAbsent, fetchSite = kAbsent, ifNoneMatch = kAbsent;
    std::size_t host = kAbsent, origin = kAbsent, referer = kAbsent;
    int forwardedForLines = 0;
    std::size_t body = kAbsent;
    std::int32_t contentLength = 0;
};

// One line of the head: its text [start, end) and its line end [end, next).
struct Line {
    std::size_t start, end, next;
};

// The head's lines in `text`, which holds what has arrived up to its first zero byte
// (the head is never read past one): each line ends at CR LF, at a lone CR or at a lone
// LF, and the first empty line ends the head. `complete` says whether it was found; a
// last line without its end is not a line yet.
inline std::vector<Line> HeadLines(std::string_view text, bool& complete) {
    std::vector<Line> lines;
    complete = false;
    std::size_t start = 0;
    while (!complete) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) break;
        const std::size_t next = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
        lines.push_back({start, end, next});
        complete = end == start;
        start = next;
    }
    return lines;
}

inline bool NamedIgnoringCase(std::string_view name, std::string_view lowerCase) {
    std::string lowered(name);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered == lowerCase;
}

// The header value as the C library's conversion reads it. Beyond 32 bits the
// treatment is the implementer's: `decided` becomes false.
inline std::int32_t ContentLengthOf(std::string_view value, bool& decided) {
    const std::string text(value);
    errno = 0;
    const long long read = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || read < INT32_MIN || read > INT32_MAX) {
        decided = false;
        return 0;
    }
    return static_cast<std::int32_t>(read);
}

// Everything the record and the zeroed bytes hold for a head whose lines are `lines`,
// the last of them the empty one.
inline void FillRecord(Outcome& out, const std::vector<Line>& lines) {
    std::string& data = out.data;
    for (const Line& line : lines) {
        for (std::size_t i = line.end; i < line.next; ++i) data[i] = '\0';
    }
    out.body = lines.back().next;
    if (lines.size() == 1) return;  // the head was empty: no request line at all

    // The request line: method, then the URI after the first space, then the version
    // after the next one, each only when its space is there.
    const Line& first = lines.front();
    const std::string_view requestLine(data.data() + first.start, first.end - first.start);
    out.method = first.start;
    const std::size_t space1 = requestLine.find(' ');
    if (space1 != std::string_view::npos) {
        out.uri = first.start + space1 + 1;
        const std::size_t space2 = requestLine.find(' ', space1 + 1);
        if (space2 != std::string_view::npos) out.version = first.start + space2 + 1;
        data[first.start + space1] = '\0';
        if (space2 != std::string_view::npos) data[first.start + space2] = '\0';
    }

    // Header lines: the name ends at the first colon; of two with the same name, the
    // later one counts.
    bool lengthSeen = false;
    for (std::size_t i = lines.size() - 1; i-- > 1;) {
        const Line& line = lines[i];
        const std::string_view text(data.data() + line.start, line.end - line.start);
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = text.substr(0, colon), value = text.substr(colon + 1);
        if (!lengthSeen && NamedIgnoringCase(name, "content-length")) {
            out.contentLength = ContentLengthOf(value, out.decided);
            lengthSeen = true;
        }
        if (out.userAgent == kAbsent && NamedIgnoringCase(name, "user-agent")) {
            out.userAgent = line.start + colon + 1;
        }
        if (NamedIgnoringCase(name, "x-forwarded-for")) {
            if (out.forwardedFor == kAbsent) out.forwardedFor = line.start + colon + 1;
            ++out.forwardedForLines;
        }
        if (out.fetchSite == kAbsent && NamedIgnoringCase(name, "sec-fetch-site")) {
            out.fetchSite = line.start + colon + 1;
        }
        if (out.host == kAbsent && NamedIgnoringCase(name, "host")) {
            out.host = line.start + colon + 1;
        }
        if (out.origin == kAbsent && NamedIgnoringCase(name, "origin")) {
            out.origin = line.start + colon + 1;
        }
        if (out.referer == kAbsent && NamedIgnoringCase(name, "referer")) {
            out.referer = line.start + colon + 1;
        }
        if (out.ifNoneMatch == kAbsent && NamedIgnoringCase(name, "if-none-match")) {
            out.ifNoneMatch = line.start + colon + 1;
        }
    }
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::size_t colon = data.find(':', lines[i].start);
        if (colon < lines[i].end) data[colon] = '\0';
    }
}

// What the reader must return when the chunks arrive one read each and the peer then
// closes: the request is complete after the first chunk with which the head has ended
// and the body holds Content-Length bytes.
inline Outcome Expect(const std::vector<std::string_view>& chunks) {
    std::string received;
    for (const std::string_view chunk : chunks) {
        Outcome out;
        if (received.size() + chunk.size() > kMostBytes) {
            out.status = 414;
            return out;
        }
        received.append(chunk);
        const std::string_view head = std::string_view(received).substr(0, received.find('\0'));
        bool complete = false;
        const std::vector<Line> lines = HeadLines(head, complete);
        if (!complete) continue;
        out.data = received;
        FillRecord(out, lines);
        if (static_cast<std::int64_t>(received.size() - out.body) < out.contentLength) continue;
        out.status = 0;
        return out;
    }
    Outcome closed;  // the peer closed before the request was complete
    closed.status = 500;
    return closed;
}

}  // namespace requestmodel
