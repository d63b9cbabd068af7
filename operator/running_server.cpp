#include "operator/running_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "operator/operator_requests.h"

namespace {

pid_t ServerBehind(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return 0;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) return 0;
    pid_t pid = 0;
    if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        ucred peer{};
        socklen_t length = sizeof peer;
        if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0) pid = peer.pid;
    }
    close(connection);
    return pid;
}

}  // namespace

pid_t RunningServerPid() {
    for (const std::string& path :
         {std::string("./") + kOperatorSocketName, std::string(kServiceOperatorSocket)}) {
        if (const pid_t pid = ServerBehind(path); pid > 0) return pid;
    }
    return 0;
}
