#include "operator/operator_client.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "operator/operator_requests.h"
#include "operator/operator_socket.h"
#include "platform/error_text.h"
#include "platform/file_io.h"

namespace {

// The server's own time for a request and its reply, and a little more.
constexpr int kWaitSeconds = 2 * kOperatorRequestSeconds + 2;
// More than the longest reply: 200 participants of three 1 KiB texts, escaped.
constexpr std::size_t kReplyLimit = 8u << 20;

int Said(const std::string& text, int status) {
    const std::string line = "kestavord: " + text + "\n";
    WriteAll(STDERR_FILENO, line.data(), line.size());
    return status;
}

std::string SocketToAsk() {
    struct stat file {};
    if (lstat(kOperatorSocketName, &file) == 0) return std::string("./") + kOperatorSocketName;
    return kServiceOperatorSocket;
}

void LimitWaits(int socket) {
    const timeval limit{kWaitSeconds, 0};
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

}  // namespace

int AskOperatorSocket(const std::string& request) {
    if (request.find_first_of("\r\n") != std::string::npos)
        return Said("an operand holds a line break: " + EscapedField(request), 1);
    const std::string path = SocketToAsk();
    const std::string unreachable = "cannot reach the server at " + path + ": ";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return Said(unreachable + SystemReason("connect", ENAMETOOLONG), 1);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) return Said(unreachable + SystemReason("socket"), 1);
    LimitWaits(connection);
    if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(connection);
        return Said(unreachable + SystemReason("connect", error), 1);
    }
    const std::string line = request + "\n";
    // A refused peer is answered before its request is read; its reply still comes.
    send(connection, line.data(), line.size(), MSG_NOSIGNAL);
    std::string bytes;
    char buffer[16384];
    int error = 0;
    for (;;) {
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > kReplyLimit) break;
    }
    close(connection);
    OperatorReply reply;
    if (!ReadReply(bytes, reply)) {
        const std::string why = error == EAGAIN || error == EWOULDBLOCK
                                    ? "no reply in time"
                                : error != 0 ? SystemReason("recv", error)
                                             : "the reply is cut short or no reply";
        return Said("the server at " + path + " gave " + why, 1);
    }
    WriteAll(STDOUT_FILENO, reply.out.data(), reply.out.size());
    if (!reply.err.empty()) {
        const std::string err = "kestavord: " + reply.err;
        WriteAll(STDERR_FILENO, err.data(), err.size());
    }
    return reply.done ? 0 : 1;
}
