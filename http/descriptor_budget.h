// The process's descriptor limit against the sessions of a run. Every session holds one
// connection; everything else the program opens is open already when a run starts or is
// opened one at a time. Called on the control thread (the front end's main thread).
#pragma once

#include <string>

struct EventLog;

// Descriptors a run needs beyond its sessions and those already open: the log file,
// opened for each record under the log lock; a file that a reset reads (the settings, a
// template); the address lookup's socket and a file that it reads.
inline constexpr long long kDescriptorReserve = 4;

// At program start, once the front end's view is registered: raises the soft limit on
// descriptors to the hard one, so that a Session the machine allows is not refused for
// a shell's low default. Says nothing when it works; a System line when it fails.
void RaiseDescriptorLimit(EventLog& log);

// The start's reason when `session` connections, the descriptors open now and the
// reserve do not fit in the soft limit; empty when they fit.
std::string SessionsBeyondDescriptors(int session);
