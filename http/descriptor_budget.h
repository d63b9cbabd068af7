// The process's descriptor limit against the sessions of a run. Every session holds one
// connection; everything else the program opens is open already when a run starts or is
// opened a few at a time (the reserve). Called on the control thread (the front end's main
// thread), and by `kestavord --check`.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>

struct EventLog;

// Descriptors a run needs beyond its sessions and those already open, as many as may be
// open at once besides them:
// The run's stop event, and the next run's beside it while a reset starts that one, so
// that a Session a start takes, a reset of the same file takes too.
inline constexpr long long kRunDescriptors = 2;
inline constexpr long long kLogFileDescriptors = 1;  // the log file, for each record
inline constexpr long long kReadDescriptors = 1;     // the settings, a template or the refusal file
inline constexpr long long kLookupDescriptors = 2;   // the address lookup's socket and a file it reads
// The operator socket's one connection and the file its user or group look-up reads.
inline constexpr long long kOperatorDescriptors = 2;
// An edit of the refusal file: its temporary file and its directory, synced.
inline constexpr long long kRefusalEditDescriptors = 2;
inline constexpr long long kDescriptorReserve =
    kRunDescriptors + kLogFileDescriptors + kReadDescriptors + kLookupDescriptors +
    kOperatorDescriptors + kRefusalEditDescriptors;

// At program start, once the front end's view is registered: raises the soft limit on
// descriptors to the hard one, so that a Session the machine allows is not refused for
// a shell's low default. Says nothing when it works; a System line when it fails.
void RaiseDescriptorLimit(EventLog& log);

// The reason when `session` connections, `open` descriptors and the reserve do not fit in
// `limit` (a soft limit; RLIM_INFINITY fits anything); empty when they fit.
std::string SessionsBeyondLimit(int session, long long open, rlim_t limit);

// The start's reason under the process's own soft limit, with the descriptors open now
// less the `runsHold` that runs hold (their connections and their stop events): a
// reset's new run does not share its budget with the connections the old one is still
// finishing. Empty when they fit.
std::string SessionsBeyondDescriptors(int session, long long runsHold = 0);

// The limit a start of this program would have (the hard limit, as RaiseDescriptorLimit
// raises to it), or the soft limit of the running process `pid` from /proc/PID/limits.
// False when it cannot be read.
bool StartLimit(rlim_t& limit);
bool ProcessLimit(pid_t pid, rlim_t& limit);

// The descriptors this process has open now.
long long OpenDescriptorCount();
