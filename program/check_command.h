// What `kestavord --check` finds, as `nginx -t` does for nginx: the settings file and the
// four templates read as a start reads them, into records of its own, and the start's
// own checks run on them. It binds nothing (a running server holds the port, so the port
// is never tried), writes nothing and touches no running server. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SettingsCheck {
    // Each thing a start or reset would fail on or leave out, as the log would say it
    // (Shift_JIS): the settings file that cannot be read, each template that cannot be
    // read, the start's reason for its settings ("ポート %d で起動できません: %s").
    std::vector<std::string> failures;
    std::uint16_t port = 0;  // the port a start would bind
    explicit operator bool() const { return failures.empty(); }
};

SettingsCheck CheckSettings(const std::string& settingsFile);
