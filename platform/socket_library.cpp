#include "platform/socket_library.h"

#include <sys/utsname.h>

#include <string>

const char* SocketLibraryDescription() {
    // Built once; a function-local static is initialised thread-safely.
    static const std::string description = [] {
        utsname system{};
        // The room listens on an IPv4 or an IPv6 address (BindAddress).
        const char* kind = "POSIX sockets, TCP over IPv4 and IPv6";
        if (uname(&system) != 0) return std::string(kind);
        return std::string(system.sysname) + " " + system.release + " (" + kind + ")";
    }();
    return description.c_str();
}
