// Binding the socket, granting its group, and the file's removal at the end; the
// connections are served in operator_connections.cpp.
#include "operator/operator_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "eventlog/event_log.h"
#include "eventlog/log_text.h"
#include "operator/operator_connections.h"
#include "operator/operator_requests.h"
#include "platform/codepage.h"
#include "platform/error_text.h"

namespace {

// "操作用ソケット %s を作れません: %s"
constexpr const char* kSocketFailed =
    "\x91\x80\x8D\xEC\x97p\x83\x5C\x83P\x83" "b\x83g %s \x82\xF0\x8D\xEC\x82\xEA\x82\xDC\x82\xB9"
    "\x82\xF1: %s";
// "操作用ソケット %s のグループを %s にできません: %s"
constexpr const char* kGroupFailed =
    "\x91\x80\x8D\xEC\x97p\x83\x5C\x83P\x83" "b\x83g %s \x82\xCC\x83O\x83\x8B\x81[\x83v\x82\xF0 %s "
    "\x82\xC9\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1: %s";
// "別のサーバーが使っています"
constexpr const char* kInUse =
    "\x95\xCA\x82\xCC\x83T\x81[\x83o\x81[\x82\xAA\x8Eg\x82\xC1\x82\xC4\x82\xA2\x82\xDC\x82\xB7";
// "ソケットではないファイルがあります"
constexpr const char* kNoSocket =
    "\x83\x5C\x83P\x83" "b\x83g\x82\xC5\x82\xCD\x82\xC8\x82\xA2\x83t\x83@\x83" "C\x83\x8B\x82\xAA"
    "\x82\xA0\x82\xE8\x82\xDC\x82\xB7";

// "そのグループはありません"
constexpr const char* kNoSuchGroup =
    "\x82\xBB\x82\xCC\x83\x4F\x83\x8B\x81\x5B\x83\x76\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1";

constexpr int kBacklog = 4;

bool AddressOf(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// True when something accepts connections at `address`; a full backlog counts as that.
bool Answers(const sockaddr_un& address) {
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return true;  // cannot tell: leave it alone
    const int result = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    close(probe);
    return result == 0 || error == EAGAIN || error == EINPROGRESS;
}

// Binds `listener` at `path`, replacing a socket file nobody answers on; the reason it
// could not, else empty.
std::string Bind(int listener, const std::string& path) {
    sockaddr_un address;
    if (!AddressOf(path, address)) return SystemReason("bind", ENAMETOOLONG);
    const auto bindIt = [&] {
        return bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    };
    if (bindIt() == 0) return {};
    if (errno != EADDRINUSE) return SystemReason("bind");
    struct stat file {};
    if (lstat(path.c_str(), &file) != 0) return SystemReason("lstat");
    if (!S_ISSOCK(file.st_mode)) return kNoSocket;
    if (Answers(address)) return kInUse;
    if (unlink(path.c_str()) != 0) return SystemReason("unlink");
    if (bindIt() != 0) return SystemReason("bind");
    return {};
}

// The group named `name`; false, with the reason, when there is none.
bool FindGroup(const char* name, gid_t& gid, std::string& why) {
    std::vector<char> buffer(4096);
    struct group entry {};
    struct group* found = nullptr;
    const int error = getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found);
    if (found == nullptr) {
        why = error != 0 ? SystemReason("getgrnam_r", error) : kNoSuchGroup;
        return false;
    }
    gid = found->gr_gid;
    return true;
}

// Lets the members of `gid` read and write `path` besides its owner and its own group,
// through the file's access ACL (the kernel's xattr form, so that no library is needed;
// the owner may set it, with no privilege). Empty, or the reason it could not.
std::string GrantGroup(const std::string& path, gid_t gid) {
    struct Entry {
        std::uint16_t tag, permissions;
        std::uint32_t id;
    };
    constexpr std::uint16_t kUserObject = 0x01, kGroupObject = 0x04, kGroup = 0x08,
                            kMask = 0x10, kOther = 0x20, kReadWrite = 6;
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct {
        std::uint32_t version = 2;
        Entry entries[5];
    } acl;
    acl.entries[0] = {kUserObject, kReadWrite, kNone};
    acl.entries[1] = {kGroupObject, kReadWrite, kNone};
    acl.entries[2] = {kGroup, kReadWrite, static_cast<std::uint32_t>(gid)};
    acl.entries[3] = {kMask, kReadWrite, kNone};
    acl.entries[4] = {kOther, 0, kNone};
    static_assert(sizeof acl == 4 + 5 * 8);
    if (lsetxattr(path.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) != 0)
        return SystemReason("lsetxattr system.posix_acl_access");
    return {};
}

void Fail(OperatorSocket& socket, EventLog& log, const std::string& reason) {
    LogEvent(log, LogKind::System, kSocketFailed, {socket.path.c_str(), reason.c_str()});
    if (socket.listener >= 0) close(socket.listener);
    if (socket.inode != 0) unlink(socket.path.c_str());
    socket = OperatorSocket{};
}

}  // namespace

std::string OperatorSocketPath() {
    const char* runtime = std::getenv("RUNTIME_DIRECTORY");
    if (runtime == nullptr || *runtime == '\0') return kOperatorSocketName;
    const std::string first(runtime, std::strcspn(runtime, ":"));
    return first + "/" + kOperatorSocketName;
}

void OpenOperatorSocket(OperatorSocket& socket, Room& room, EventLog& log, const char* group) {
    socket = OperatorSocket{};
    socket.path = OperatorSocketPath();
    socket.room = &room;
    // Non-blocking, so that a client gone between the poll() and the accept() holds nothing.
    socket.listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket.listener < 0) return Fail(socket, log, SystemReason("socket"));
    const std::string bindFailure = Bind(socket.listener, socket.path);
    if (!bindFailure.empty()) return Fail(socket, log, bindFailure);
    struct stat file {};
    if (lstat(socket.path.c_str(), &file) != 0) return Fail(socket, log, SystemReason("lstat"));
    socket.inode = file.st_ino;
    socket.device = file.st_dev;
    // Nobody can connect before listen(), so the mode is right before anyone can.
    if (chmod(socket.path.c_str(), 0660) != 0) return Fail(socket, log, SystemReason("chmod"));
    if (lstat(socket.path.c_str(), &file) != 0) return Fail(socket, log, SystemReason("lstat"));
    socket.group = file.st_gid;
    if (group != nullptr && *group != '\0') {
        std::string why;
        if (FindGroup(group, socket.operatorGroup, why)) why = GrantGroup(socket.path, socket.operatorGroup);
        socket.operators = why.empty();
        if (!socket.operators)
            LogEvent(log, LogKind::System, kGroupFailed, {socket.path.c_str(), group, why.c_str()});
    }
    socket.stop = OpenStopEvent();
    if (socket.stop == nullptr) return Fail(socket, log, SystemReason("eventfd"));
    if (listen(socket.listener, kBacklog) != 0) return Fail(socket, log, SystemReason("listen"));
    const int error = StartJoinableThread(socket.thread, ServeOperatorConnections, &socket,
                                          "operator");
    if (error != 0) return Fail(socket, log, SystemReason("pthread_create", error));
    socket.running = true;
}

void CloseOperatorSocket(OperatorSocket& socket) {
    if (!socket.running) return;
    SignalStop(*socket.stop);
    JoinThread(socket.thread);
    close(socket.listener);
    struct stat file {};
    if (lstat(socket.path.c_str(), &file) == 0 && file.st_ino == socket.inode &&
        file.st_dev == socket.device)
        unlink(socket.path.c_str());
    socket = OperatorSocket{};
}

std::string OperatorActorText(std::string_view userName, uid_t uid) {
    const std::string name = HeldTextForRecord(userName);
    char shown[256];
    LogTextInto(name, shown, sizeof shown);
    return "user " + std::string(shown) + " (uid " + std::to_string(uid) + ")";
}

std::string OperatorActor(uid_t uid) {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    return OperatorActorText(found != nullptr ? found->pw_name : std::to_string(uid), uid);
}
