// Small fixtures shared by the test programs: a scratch directory, socket pairs and
// loopback clients with bounded waits, and a log view that records what it was given.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/form_fields.h"
#include "eventlog/event_log.h"

// A fresh directory under /tmp, removed with everything in it at the end of the test.
struct TempDir {
    TempDir();
    ~TempDir();
    std::string path;
    std::string File(std::string_view name) const { return path + "/" + std::string(name); }
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);

// The process's working directory is `path` while this lives, as kestavord's is its
// site: a reset finds the templates' default names (Root.html, ...) there.
struct WorkingDirectory {
    explicit WorkingDirectory(const std::string& path);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    std::string previous;
};

// A connected AF_UNIX stream pair: [0] plays the server's side, [1] the client's.
struct SocketPair {
    SocketPair();
    ~SocketPair();
    int server = -1;
    int client = -1;
    void CloseServer();
    void CloseClient();
};

// `size` bytes of a pattern that repeats rarely, so that a lost, doubled or moved piece
// of a long transfer shows.
std::string Pattern(std::size_t size);

// Everything readable on `fd` until EOF, giving up after `seconds`.
std::string ReadAll(int fd, int seconds = 5);

// A real TCP connection over loopback: `client` is connected to `accepted`. Both -1 when
// it could not be made.
struct LoopbackConnection {
    LoopbackConnection();
    ~LoopbackConnection();
    int client = -1;
    int accepted = -1;
};

// Form values owned by a test; FormFields points into them as into a receive buffer.
struct TestForm {
    std::optional<std::string> name, msg, col;
    FormFields fields;
    const FormFields& Fields() {
        fields.name = name ? name->data() : nullptr;
        fields.msg = msg ? msg->data() : nullptr;
        fields.col = col ? col->data() : nullptr;
        return fields;
    }
};

// Polls `done` every millisecond for about `milliseconds`; true once it holds.
bool WaitUntil(const std::function<bool()>& done, int milliseconds = 10000);

// A TCP connection to 127.0.0.1:port, or -1.
int ConnectLoopback(int port);

// Connects the TCP socket `fd` (options set beforehand) to 127.0.0.1:port: `fd`, or -1
// with `fd` closed.
int ConnectToLoopback(int fd, int port);

// Sends all of `bytes` (as far as the peer takes them).
void SendText(int fd, std::string_view bytes);

// Sends `request` to 127.0.0.1:port and returns the whole reply (the server closes).
std::string Exchange(int port, std::string_view request, int seconds = 5);

// A loopback port reserved for this test program until it ends: no other program's
// bind to port 0 and no outgoing connection gets it, so tests running side by side
// never take each other's port. A server under test can still listen on it, as it sets
// SO_REUSEADDR (see the definition).
int FreePort();

// A LogView that records its calls in order. The log calls it from any thread; Shown and
// Forget may be called meanwhile, `entries` only while nothing logs.
struct RecordingView {
    struct Entry {
        bool cleared;       // true for a clear, false for an append
        LogColour colour;
        std::string text;
    };
    std::vector<Entry> entries;
    LogView AsView();
    std::vector<std::string> Shown() const;  // texts since the last clear
    void Forget();                           // empties `entries`

private:
    mutable std::mutex lock;  // over `entries` while a view call may come
};

// True when every byte of `bytes` converts as code page 932, checked strictly (iconv).
bool DecodesAsCp932(std::string_view bytes);

// The project's source directory (for site/ and fixtures) and its build directory
// (for build/kestavord), as configured.
std::string SourceDir();
std::string BuildDir();
