// The address browsers should use, for the start-up log line. Runs on the address line's
// lookup thread (never the control thread); reentrant.
#pragma once

#include <string>

// The first IPv4 address of the host's own name; when that is only a loopback address
// (Debian maps the name to 127.0.1.1), the first IPv4 address of an interface that is
// up and not loopback; "127.0.0.1" when there is none. Never fails.
std::string HostAddress();
