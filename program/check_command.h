// What `kestavord --check` finds, as `nginx -t` does for nginx: the settings file, the
// four templates and the refusal file read as a start reads them (the refusal file
// without the lock, never waited for), into records of its own, and the start's own
// checks run on them, as far as a running server leaves them to be tried: the
// address is bound with port 0 (a running server holds the port, so the port itself is
// never tried), and the sessions are counted against the descriptor limit of the running
// server, or the one a start would have. It writes nothing and touches no running
// server. Main thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The descriptors a server holds besides those a check holds itself: its listening
// socket and the event that drops its unread requests, its run's stop event, its
// operator socket and the event that stops that socket's thread.
inline constexpr long long kServerDescriptors = 5;

struct SettingsCheck {
    // Each thing a start or reset would fail on or leave out, as the log would say it
    // (Shift_JIS): the settings file that cannot be read, each template that cannot be
    // read, what the refusal file's load would say (a file that cannot be read, a missing
    // folder, each line that is no rule), the start's reason for its settings
    // ("ポート %d で起動できません: %s").
    std::vector<std::string> failures;
    std::uint16_t port = 0;  // the port a start would bind
    explicit operator bool() const { return failures.empty(); }
};

// `runningServer`: the process id of the server that would take the reset, or 0 when
// none runs; without one, or when its limits cannot be read, the limit is the hard one a
// start would raise its own to.
SettingsCheck CheckSettings(const std::string& settingsFile, pid_t runningServer = 0);
