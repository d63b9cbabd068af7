// The 145 bytes every page starts with, written out here rather than taken from the
// server, so that what a test or fuzz target compares against is what a browser must
// receive; and the entity tag line a page that posts nothing ("/" or "/log" by GET or
// HEAD without a form value) carries after the header's last line. Shared by the tests
// and the fuzz targets.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kPageHeader =
    "HTTP/1.0 200 OK\r\nServer: Kestavor/0.8c\r\nPragma: no-cache\r\n"
    "Content-type: text/html; charset=Shift_JIS\r\nContent-Languege: ja\r\n"
    "Connection: Close\r\n\r\n";
static_assert(kPageHeader.size() == 145);

// The page header followed by a page body, as a browser receives it.
inline std::string Page(std::string_view body) {
    return std::string(kPageHeader) + std::string(body);
}

// The page header with the line "ETag: <tag>\r\n" after Connection, then the body.
inline std::string TaggedPage(std::string_view tag, std::string_view body) {
    return std::string(kPageHeader.substr(0, kPageHeader.size() - 2)) + "ETag: " +
           std::string(tag) + "\r\n\r\n" + std::string(body);
}

// The whole reply to a request whose If-None-Match names the page's current `tag`.
inline std::string NotModified(std::string_view tag) {
    return "HTTP/1.0 304 Not Modified\r\nServer: Kestavor/0.8c\r\nPragma: no-cache\r\n"
           "Connection: Close\r\nETag: " + std::string(tag) + "\r\n\r\n";
}

// Whether `tag` is of the room's form: "\"<16 hex digits>-<n>-<n>-<n>\"".
inline bool IsRoomTag(std::string_view tag) {
    if (tag.size() < 2 + 16 || tag.front() != '"' || tag.back() != '"') return false;
    std::string_view rest = tag.substr(1, tag.size() - 2);
    for (char c : rest.substr(0, 16)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    rest.remove_prefix(16);
    for (int part = 0; part < 3; ++part) {
        if (rest.empty() || rest.front() != '-') return false;
        rest.remove_prefix(1);
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        if (digits == 0) return false;
        rest.remove_prefix(digits);
    }
    return rest.empty();
}

// The tag, quotes included, of a reply (a page or a 304) whose head ends in an ETag line
// of the room's form; empty otherwise.
inline std::string PageTagOf(std::string_view reply) {
    const std::size_t headEnd = reply.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) return {};
    const std::size_t line = reply.rfind("\r\nETag: ", headEnd);
    if (line == std::string_view::npos) return {};
    const std::string_view tag = reply.substr(line + 8, headEnd - line - 8);
    return IsRoomTag(tag) ? std::string(tag) : std::string();
}

// A page that posts nothing as it would be without its ETag line, for comparing it with
// Page(); a reply that lacks the line is marked so that it compares unequal.
inline std::string Untagged(std::string_view reply) {
    const std::string tag = PageTagOf(reply);
    if (tag.empty() || reply.compare(0, 143, kPageHeader.substr(0, 143)) != 0 ||
        reply.compare(143, 8 + tag.size(), "ETag: " + tag + "\r\n") != 0) {
        return "(no ETag line) " + std::string(reply);
    }
    return std::string(reply.substr(0, 143)) + std::string(reply.substr(143 + 8 + tag.size()));
}
