#include "support/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <iconv.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// mkdtemp replaces the X's in `pattern` itself, hence a writable array. If it fails, `path`
// becomes /tmp, the value the destructor recognises and must not delete.
TempDir::TempDir() {
    char pattern[] = "/tmp/kestavor-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    path = made ? made : "/tmp";
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (path != "/tmp") std::filesystem::remove_all(path, ignored);
}

// `previous` is read in the initializer list, before the change. If `path` cannot be entered,
// current_path throws and the directory stays as it was.
WorkingDirectory::WorkingDirectory(const std::string& path)
    : previous(std::filesystem::current_path().string()) {
    std::filesystem::current_path(path);
}

WorkingDirectory::~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

SocketPair::SocketPair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
        server = fds[0];
        client = fds[1];
    }
}

SocketPair::~SocketPair() {
    CloseServer();
    CloseClient();
}

// The -1 makes a second call, or the destructor after it, do nothing. Otherwise it could close an
// unrelated descriptor that had since been given the same number.
void SocketPair::CloseServer() {
    if (server >= 0) close(server);
    server = -1;
}

void SocketPair::CloseClient() {
    if (client >= 0) close(client);
    client = -1;
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

std::string ReadAll(int fd, int seconds) {
    std::string bytes;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char chunk[65536];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        // A negative timeout would make poll wait forever, so a deadline just passed counts as 0.
        if (poll(&p, 1, left > 0 ? left : 0) <= 0) break;
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

// The condition is tested before the clock, so it is tried at least once even with 0 milliseconds,
// and once more after the last sleep.
bool WaitUntil(const std::function<bool()>& done, int milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int ConnectLoopback(int port) { return ConnectToLoopback(socket(AF_INET, SOCK_STREAM, 0), port); }

int ConnectToLoopback(int fd, int port) {
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void SendText(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns a closed peer into an error return instead of a SIGPIPE that would end the test
        // program.
        const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::string Exchange(int port, std::string_view request, int seconds) {
    int fd = ConnectLoopback(port);
    if (fd < 0) return {};
    SendText(fd, request);
    std::string reply = ReadAll(fd, seconds);
    close(fd);
    return reply;
}

LoopbackConnection::LoopbackConnection() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        // One thread can play both ends because the kernel completes the connection into the
        // listen backlog, before accept is called.
        client = ConnectLoopback(ntohs(address.sin_port));
        if (client >= 0) accepted = accept(listener, nullptr, nullptr);
    }
    close(listener);
}

LoopbackConnection::~LoopbackConnection() {
    if (accepted >= 0) close(accepted);
    if (client >= 0) close(client);
}

// The port stays bound by a socket with SO_REUSEADDR that never listens and is never
// closed. Linux then skips the port when it picks one for a bind to port 0 or for an
// outgoing connection, yet lets another SO_REUSEADDR socket bind it and listen, as the
// server's listening socket does.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // This has to precede bind, as the option counts when the address is bound.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// The view holds a bare pointer to this recorder, which must therefore stay in place and outlive
// every use of the view.
LogView RecordingView::AsView() {
    LogView view;
    view.context = this;
    view.append = [](void* context, LogColour colour, std::string_view text) {
        auto* self = static_cast<RecordingView*>(context);
        std::lock_guard<std::mutex> hold(self->lock);
        self->entries.push_back({false, colour, std::string(text)});
    };
    view.clear = [](void* context) {
        auto* self = static_cast<RecordingView*>(context);
        std::lock_guard<std::mutex> hold(self->lock);
        self->entries.push_back({true, {}, {}});
    };
    return view;
}

// Replays the entries: append a, append b, clear, append c gives only c. The entries themselves
// are kept.
std::vector<std::string> RecordingView::Shown() const {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<std::string> shown;
    for (const Entry& entry : entries) {
        if (entry.cleared) shown.clear();
        else shown.push_back(entry.text);
    }
    return shown;
}

void RecordingView::Forget() {
    std::lock_guard<std::mutex> hold(lock);
    entries.clear();
}

std::string SourceDir() { return KESTAVOR_SOURCE_DIR; }

std::string BuildDir() { return KESTAVOR_BUILD_DIR; }

bool DecodesAsCp932(std::string_view bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string input(bytes);
    char* in = input.data();
    std::size_t inLeft = input.size();
    bool ok = true;
    while (inLeft > 0 && ok) {
        char chunk[4096];
        char* out = chunk;
        std::size_t outLeft = sizeof chunk;
        // E2BIG only means `chunk` is full: iconv has moved `in` on, and the next round reuses the
        // buffer, since the output is not wanted. 5000 ASCII bytes take two rounds, 4096 and 904.
        // An invalid sequence or a character cut off at the end gives another errno and ends the
        // loop with false.
        if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1))
            ok = errno == E2BIG;
    }
    iconv_close(cd);
    return ok;
}
