// The running kestavord's operator socket: a Unix stream socket on a thread of its own,
// from the program's start to its end (resets leave it alone), where kestavord's commands
// ask for the room's lines and act on them (operator/operator_requests.h). Only root, the
// server's own user and members of the socket's group are answered, and each action names
// its Unix user. A few connections at once, each bounded in time and size, so that a
// silent client holds up nobody else (operator/operator_connections.h); the room's
// workers never wait on it, and a stop ends its waits at once.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/stop_event.h"
#include "platform/thread.h"

struct EventLog;
struct Room;

// How long one connection may take to send its request, and then to take the reply.
inline constexpr int kOperatorRequestSeconds = 5;
// The longest request line taken.
inline constexpr std::size_t kOperatorRequestBytes = 512;

struct OperatorSocket {
    std::string path;     // as bound; empty while there is none
    int listener = -1;
    std::shared_ptr<StopEvent> stop;  // ends the thread's waits
    gid_t group = 0;      // the socket file's group, whose members are answered
    gid_t operatorGroup = 0;  // with `operators`: the group granted it besides (OperatorGroup)
    bool operators = false;
    ino_t inode = 0;      // the file bound, so that only it is removed at the end
    dev_t device = 0;
    Room* room = nullptr;
    JoinableThread thread;
    bool running = false;
};

// Where the socket goes: $RUNTIME_DIRECTORY/kestavord.sock under a service manager that
// gives the service a runtime directory (the first one named), else ./kestavord.sock.
std::string OperatorSocketPath();

// Binds the socket at OperatorSocketPath() with mode 0660 whatever the umask, and starts
// its thread. Its file's group is the one a new file there gets (the process's own, or
// the directory's when that is set-group-ID); `group` (a name, [Server] OperatorGroup;
// empty for none) is granted it too, through an ACL entry, so that a service needs
// neither that group nor a chown to give it to its operators. A socket file left by a
// server that is gone is replaced; one that something answers on, or a file that is no
// socket, is left alone. A failure is one System record in `log` saying what and why:
// without the socket, or without `group`, the room runs on. Main thread.
void OpenOperatorSocket(OperatorSocket& socket, Room& room, EventLog& log, const char* group);

// Stops the thread, closes the socket and removes its file (if it is still the one
// bound). Main thread; nothing when it was not opened.
void CloseOperatorSocket(OperatorSocket& socket);

// The operator's name in the records: "user NAME (uid N)", in code page 932 as the records
// are; the number for a name when the user database has none.
std::string OperatorActor(uid_t uid);

// The same for a user name as the user database gives it: converted as a name from the
// settings is (HeldTextForRecord), its control characters blanked as a participant's are.
std::string OperatorActorText(std::string_view userName, uid_t uid);
