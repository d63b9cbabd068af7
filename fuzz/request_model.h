// A model of what the request reader must make of a connection's chunks, written from
// the reading rules alone (size limit, line ends CR LF / CR / LF, the request line, the
// Content-Length and User-Agent headers, completion by length), for the reader fuzz
// target to compare the real reader against. It works on a copy of the bytes and writes
// its zero bytes where the reader must write them. Runs on the fuzzing thread.
#pragma once

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace requestmodel {

inline constexpr std::size_t kAbsent = std::string::npos;

struct Outcome {
    int status = 500;
    bool decided = true;  // false when the rules leave the result to the implementer
    std::string data;     // the bytes received, with the separators zeroed
    std::size_t method = kAbsent, uri = kAbsent, version = kAbsent, userAgent = kAbsent;
    std::size_t body = kAbsent;
    std::int32_t contentLength = 0;
};

// The C conversion: blanks, one sign, digits. Leaves `decided` false for values beyond
// 32 bits, whose treatment is the implementer's.
inline std::int32_t ToInt(std::string_view text, bool& decided) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i++] - '0');
        if (value > INT32_MAX) {
            decided = false;
            return 0;
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

inline bool SameName(std::string_view name, std::string_view wanted) {
    if (name.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != wanted[i]) return false;
    }
    return true;
}

// The text from `at` to the next zero byte (or the end of the data).
inline std::string_view TextAt(const std::string& data, std::size_t at) {
    std::string_view rest = std::string_view(data).substr(at);
    return rest.substr(0, rest.find('\0'));
}

inline void ParseRequestLine(Outcome& out, std::size_t start, std::size_t end) {
    out.method = start;
    std::size_t space = out.data.find(' ', start);
    if (space == std::string::npos || space >= end) return;
    out.data[space] = '\0';
    out.uri = space + 1;
    space = out.data.find(' ', out.uri);
    if (space == std::string::npos || space >= end) return;
    out.data[space] = '\0';
    out.version = space + 1;
}

inline void ParseHeader(Outcome& out, std::size_t start, std::size_t end) {
    std::size_t colon = out.data.find(':', start);
    if (colon == std::string::npos || colon >= end) return;
    out.data[colon] = '\0';
    std::string_view name(out.data.data() + start, colon - start);
    if (SameName(name, "content-length")) {
        out.contentLength = ToInt(TextAt(out.data, colon + 1), out.decided);
    } else if (SameName(name, "user-agent")) {
        out.userAgent = colon + 1;
    }
}

// Splits complete lines from `parse` on; true once the empty line (the body) is found.
inline bool ParseLines(Outcome& out, std::size_t& parse) {
    std::string& data = out.data;
    while (parse < data.size() && data[parse] != '\0') {
        std::size_t i = parse;
        while (i < data.size() && data[i] != '\0' && data[i] != '\r' && data[i] != '\n') ++i;
        if (i == data.size() || data[i] == '\0') return false;  // not complete yet
        std::size_t end = i;
        if (data[i] == '\r') data[i++] = '\0';
        if (i < data.size() && data[i] == '\n') data[i++] = '\0';
        if (end == parse) {
            out.body = i;
            return true;
        }
        if (out.method == kAbsent) ParseRequestLine(out, parse, end);
        else ParseHeader(out, parse, end);
        parse = i;
    }
    return false;
}

// What the reader must return when the chunks arrive one read each and the peer then
// closes.
inline Outcome Expect(const std::vector<std::string_view>& chunks) {
    Outcome out;
    std::size_t room = 8191;
    std::size_t parse = 0;
    for (std::string_view chunk : chunks) {
        if (chunk.size() >= room) {
            out.status = 414;
            return out;
        }
        // A CR ending a read may or may not wait for a following LF.
        if (out.body == kAbsent && chunk.back() == '\r') out.decided = false;
        out.data.append(chunk);
        room -= chunk.size();
        if (out.body == kAbsent) ParseLines(out, parse);
        if (out.body != kAbsent &&
            static_cast<std::int64_t>(out.data.size() - out.body) >= out.contentLength) {
            out.status = 0;
            return out;
        }
    }
    out.status = 500;  // the peer closed before the request was complete
    return out;
}

}  // namespace requestmodel
