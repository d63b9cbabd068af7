// The server's listening socket, kept across a reset whose address and port are
// unchanged, so that no connection is refused meanwhile, and closed by a stop or by a
// start on another address. Control thread only, like the start's steps and StopServer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "http/listen_address.h"
#include "platform/stop_event.h"

struct ListeningSocket {
    int fd = -1;            // -1: none
    ListenAddress address;  // as the settings gave it (port 0: the kernel's choice)
    std::uint16_t port = 0;  // the port it listens on, as the kernel says
    // Signalled when the socket is closed: connections accepted from it whose request is
    // not in yet go at once, with no reply.
    std::shared_ptr<StopEvent> dropUnread;
};

// Listens on `address` with `socket`: keeps it when it already listens there, otherwise
// closes it and opens one there. The reason when a call fails, with nothing left open;
// empty when it listens. `text` names the address in the reason of a failed bind, when
// the operator gave one; `bindError` gets the bind's errno when the bind failed.
std::string ListenOn(ListeningSocket& socket, const ListenAddress& address,
                     const std::string& text, int* bindError = nullptr);

// Whether `socket` is open on `address`, as the settings gave it.
bool ListensOn(const ListeningSocket& socket, const ListenAddress& address);

// Whether this machine can listen on `address` (give it port 0) at all: binds a socket of
// its own to it and closes it, so that an address that is not this machine's
// (EADDRNOTAVAIL) or an IPv6 link-local one without its interface (EINVAL) is found
// while a running server holds the port. The bind's reason, named as ListenOn names it;
// empty when it binds.
std::string TryAddress(const ListenAddress& address, const std::string& text);

// Makes `fd`, a socket that already listens (one handed over by the previous process),
// the one `socket` keeps, as if ListenOn had opened it at the address it is bound to:
// a start on that address and port goes on with it, and with the connections in its
// queue. False, leaving `socket` alone and `fd` open, when `fd` is no listening TCP
// socket of ours to take.
bool AdoptListeningSocket(ListeningSocket& socket, int fd);

// Drops the connections whose request is not in and closes the socket; nothing when
// there is none.
void CloseListeningSocket(ListeningSocket& socket);
