// The server is trusted by its credentials at the connection (SO_PEERCRED), before the
// request leaves: a socket anyone could have bound in a shared folder gets nothing.
#include "operator/operator_client.h"

#include <errno.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "operator/operator_requests.h"
#include "operator/operator_socket.h"
#include "platform/codepage.h"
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

// The sockets to try, in order: the server's in this directory, when there is a file of
// that name, then the packaged service's.
std::vector<std::string> SocketsToTry() {
    std::vector<std::string> paths;
    struct stat file {};
    if (lstat(kOperatorSocketName, &file) == 0) paths.push_back(std::string("./") + kOperatorSocketName);
    paths.push_back(kServiceOperatorSocket);
    return paths;
}

void LimitWaits(int socket) {
    const timeval limit{kWaitSeconds, 0};
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

// A connection to `path`, or -1 with the errno in `error`.
int ConnectTo(const std::string& path, int& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        error = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) {
        error = errno;
        return -1;
    }
    LimitWaits(connection);
    if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        close(connection);
        return -1;
    }
    return connection;
}

// Nothing listens there: no file, a file that is no socket, or one a server left behind.
bool NothingAnswers(int error) { return error == ENOENT || error == ECONNREFUSED || error == ENOTDIR; }

// The packaged service's user: systemd names the unit's dynamic user after the unit (a
// name only nss-systemd resolves, while the service runs), and makes the service's
// runtime directory its own, in root's /run where nobody else may make one.
bool IsServiceUser(uid_t uid) {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    getpwnam_r(kServiceUser, &entry, buffer.data(), buffer.size(), &found);
    if (found != nullptr && found->pw_uid == uid) return true;
    const std::string socket = kServiceOperatorSocket;
    const std::string folder = socket.substr(0, socket.rfind('/'));
    const std::string parent = folder.substr(0, folder.rfind('/'));
    struct stat above {}, own {};
    return lstat(parent.c_str(), &above) == 0 && S_ISDIR(above.st_mode) && above.st_uid == 0 &&
           (above.st_mode & 022) == 0 && lstat(folder.c_str(), &own) == 0 && S_ISDIR(own.st_mode) &&
           own.st_uid == uid;
}

// Whether the server on `connection` runs as someone this command may trust with its
// request and believe: root, the user running the command, or the packaged service's
// user. Empty, or why not.
std::string UntrustedServer(int connection, const std::string& path) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return path + " のサーバーが誰か分かりません: " + SystemReason("getsockopt SO_PEERCRED");
    if (peer.uid == 0 || peer.uid == getuid() || IsServiceUser(peer.uid)) return {};
    return path + " のサーバーは " + Cp932ToUtf8(OperatorActor(peer.uid)) +
           " が動かしているので、要求を送りません (信用するのは root、このコマンドを実行したユーザー (uid " +
           std::to_string(getuid()) + ")、パッケージのサービスのユーザー " + kServiceUser + " のサーバーです)";
}

// The reply's bytes, to their end, the limit or a failure (its errno in `error`).
std::string ReceiveReply(int connection, int& error) {
    std::string bytes;
    char buffer[16384];
    error = 0;
    for (;;) {
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > kReplyLimit) break;
    }
    return bytes;
}

int Unreachable(const std::vector<std::string>& tried, bool denied) {
    Said("サーバーに届きません。試したソケット:", 1);
    for (const std::string& socket : tried) Said("  " + socket, 1);
    return Said(denied ? "操作者のグループ (Kestavor.ini の OperatorGroup、パッケージでは adm) に入るか、"
                         "root で実行してください"
                       : "サーバーが動いているサイトのフォルダー (Kestavor.ini のあるところ) で実行して"
                         "ください",
                1);
}

}  // namespace

int AskOperatorSocket(const std::string& request) {
    std::vector<std::string> tried;
    std::string path;
    int connection = -1;
    for (const std::string& candidate : SocketsToTry()) {
        int error = 0;
        connection = ConnectTo(candidate, error);
        if (connection >= 0) {
            path = candidate;
            break;
        }
        tried.push_back(candidate + ": " + SystemReason("connect", error));
        if (!NothingAnswers(error)) return Unreachable(tried, error == EACCES || error == EPERM);
    }
    if (connection < 0) return Unreachable(tried, false);
    const std::string untrusted = UntrustedServer(connection, path);
    if (!untrusted.empty()) {
        close(connection);
        return Said(untrusted, 1);
    }
    const std::string line = request + "\n";
    // A refused peer is answered before its request is read; its reply still comes.
    send(connection, line.data(), line.size(), MSG_NOSIGNAL);
    int error = 0;
    const std::string bytes = ReceiveReply(connection, error);
    close(connection);
    OperatorReply reply;
    if (!ReadReply(bytes, reply)) {
        const std::string why = error == EAGAIN || error == EWOULDBLOCK
                                    ? "から時間内に返事がありません"
                                : error != 0 ? "の返事を受け取れません: " + SystemReason("recv", error)
                                             : "の返事が途中で切れているか、ありません";
        return Said(path + " のサーバー" + why, 1);
    }
    WriteAll(STDOUT_FILENO, reply.out.data(), reply.out.size());
    if (!reply.err.empty()) {
        const std::string err = "kestavord: " + reply.err;
        WriteAll(STDERR_FILENO, err.data(), err.size());
    }
    return reply.done ? 0 : 1;
}
