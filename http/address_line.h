// The address line that follows "サーバー起動": "http://%s/" for port 80, otherwise
// "http://%s:%d/". The host-name lookup behind it can take as long as the resolver's
// timeout, so it runs on a thread of its own and the control thread never waits for it.
// Announced by OpenGate and withdrawn by StopServer, both on the control thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct EventLog;
struct PendingAddressLine;  // one run's pending line, shared with its lookup thread

// The lookup thread's name, as ps and /proc show it.
inline constexpr const char* kLookupThreadName = "address lookup";

// What looks the host's address up; HostAddress unless a test points elsewhere.
using HostAddressLookup = std::string (*)();

// Starts the lookup and logs the line to `log` when it answers, unless the line has been
// withdrawn by then. When no thread can be started the lookup runs here instead. A room
// bound to one address (`boundHost`, as a URL writes it: "127.0.0.1", "[::1]") can be
// reached there only, so that address is the line's at once and nothing is looked up.
std::shared_ptr<PendingAddressLine> AnnounceAddress(EventLog& log, HostAddressLookup lookup,
                                             std::uint16_t port,
                                             const std::string& boundHost = {});

// The address the line gave ("http://192.0.2.7:8080/"), once it has been logged; "" before
// that, after a withdrawal that came first, and for nullptr. Any thread.
std::string LoggedAddress(const std::shared_ptr<PendingAddressLine>& line);

// Once this returns the line has been logged or never will be, so a stop's message comes
// after it; the lookup thread, if still waiting, then touches nothing but its own state.
// Does nothing for nullptr, and leaves `line` nullptr.
void WithdrawAddress(std::shared_ptr<PendingAddressLine>& line);
