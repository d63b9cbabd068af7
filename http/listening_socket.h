// The server's listening socket, kept across a reset whose address and port are
// unchanged, so that no connection is refused meanwhile, and closed by a stop or by a
// start on another address. Control thread only, like StartServer and StopServer.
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
// the operator gave one.
std::string ListenOn(ListeningSocket& socket, const ListenAddress& address,
                     const std::string& text);

// Drops the connections whose request is not in and closes the socket; nothing when
// there is none.
void CloseListeningSocket(ListeningSocket& socket);
