// Accepting a connection with its peer's address, for the listener's worker threads.
// The address is the one the accept gives, so that even a connection its client has
// already reset has one; a connection without a usable address is no connection.
#pragma once

#include "platform/address_text.h"

// Accepts a connection on the listening socket `listening` (close-on-exec), with its
// peer's address, as the accept gives it, into `address` as AddressText writes it. A
// connection whose peer is no IPv4 or IPv6 address, or an unspecified one, is closed at
// once and is no connection: -1 with ECONNABORTED, as for one aborted before the accept.
// Otherwise accept4's result and errno.
int AcceptConnection(int listening, char (&address)[kAddressTextSize]);
