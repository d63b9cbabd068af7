// The 145 bytes every page starts with, written out here rather than taken from the
// server, so that what a test or fuzz target compares against is what a browser must
// receive. Shared by the tests and the fuzz targets.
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
