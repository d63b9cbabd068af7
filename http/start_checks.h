// What a start checks in the "Server" settings before it opens anything: the reason a
// start cannot go on (Shift_JIS, for StartErrorRecord), or none; and the System line of
// a start that goes on with a setting that does less than it seems to. Run by PlanStart
// on the control thread, and by `kestavord --check` on settings of its own.
#pragma once

#include <cstdint>
#include <string>

#include "http/listen_address.h"

struct EventLog;
struct ServerSettings;
struct Settings;

// The listening address for the BindAddress and `port`, and whether a run can have a
// session (a Session in range, and at least 1): the reason the start cannot go on, empty
// when it can.
std::string CheckServerSettings(const ServerSettings& values, std::uint16_t port,
                                ListenAddress& address);

// A TrustedProxy that names no proxy's address trusts nobody, as an empty one does; the
// start goes on, and the operator is told why the proxy's participants show as the proxy.
void SayWhenTheProxyTrustsNobody(EventLog& log, const Settings& settings);
