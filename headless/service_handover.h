// kestavord under systemd: readiness and a status line for `systemctl status`, and the
// room handed from one process of the service to the next through the service manager's
// file descriptor store (the listening socket, and a memory file kept current with the
// room, chat/room_keeper.h). Outside a service manager (no NOTIFY_SOCKET, no LISTEN_FDS)
// every step does nothing, so a kestavord run by hand is as before. Main thread, but for
// the status line's own thread and the keeper, which runs where the room changes.
#pragma once

#include <string>

struct Room;
struct Server;
struct StartResult;

// Before the operator socket and the first start, while no worker exists: takes what the
// service manager handed over (sd_listen_fds_with_names: "room", a memory file whose room
// is taken or refused with its System line; "listen", a socket the first start keeps when
// BindAddress and Port are unchanged); descriptors of any other name are closed. Under a
// service manager, makes the memory file the room is kept in from now on.
void TakeHandover(Server& server, Room& room);

// After a start or reset: under a service manager, puts the listening socket and the
// memory file into the store (the socket again whenever it is another one, and out of the
// store when nothing listens), says READY=1 at the first start that runs, and the status
// line; a failed start says why in the status line.
void AfterStart(Server& server, const StartResult& result);

// Once the stop signal has come: under a service manager, STOPPING=1, and the server stops
// accepting while the requests already accepted are answered (up to a short grace), so
// that connections that arrive meanwhile wait in the stored socket's queue for the next
// process. The caller then stops the server as usual.
void BeforeStop(Server& server);

// The status line: "listening on ADDRESS:PORT; N lines, N participants, N refused".
std::string ServiceStatusLine(const std::string& address, int lines, int participants,
                              int refused);
