// What the fuzz entry functions share: a private room (settings, event log, ring,
// templates, fixed clock) so that no input touches the process-wide instances, a bounded
// reader for the client's end of a socket pair, and the server's replies written out
// independently of the server's code, to compare against byte for byte. Used on the
// fuzzing thread only.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "chat/room_parts.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/page_header.h"
#include "tests/support/room_shortcuts.h"

namespace fuzzsupport {

// The page header every page starts with, as a browser receives it.
using ::kPageHeader;

// The whole plain-text reply for `status`, header and reason, with unknown statuses as 500.
inline std::string ErrorReplyFor(int status) {
    const char* reason = nullptr;
    switch (status) {
        case 400: reason = "Bad Request"; break;
        case 403: reason = "Forbidden"; break;
        case 404: reason = "Not Found"; break;
        case 405: reason = "Method Not Allowed"; break;
        case 408: reason = "Request Time-out"; break;
        case 414: reason = "Request-URI Too Long"; break;
        case 505: reason = "HTTP Version Not Supported"; break;
        default: status = 500; reason = "Internal Server Error"; break;
    }
    std::string reply = "HTTP/1.0 " + std::to_string(status) + " " + reason +
                        "\r\nPragma: no-cache\r\nServer: Kestavor/0.8c\r\n"
                        "Content-type: text/plain\r\nContent-Length: " +
                        std::to_string(std::strlen(reason)) + "\r\nConnection: Close\r\n\r\n";
    return reply + reason;
}

// Everything readable on `fd` until end of file, giving up after `seconds`.
inline std::string ReadToEnd(int fd, int seconds) {
    std::string bytes;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char chunk[16384];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

// Printable form of some bytes for a fault description.
inline std::string Visible(std::string_view bytes, std::size_t limit = 200) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (bytes.size() > limit) out += "...";
    return out;
}

using ::FixedClock;

inline void SetTemplate(TemplateStore& store, TemplateId id, std::string_view text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';
    SetTemplateText(store, id, std::move(copy));
}

// A room of its own: default settings (no log file, no view), its own ring and
// templates, and a clock that never moves.
struct FuzzRoom : RoomParts {
    FuzzRoom() : RoomParts(&FixedClock) {}
};

}  // namespace fuzzsupport
