// The browser tests' rig: what they need (node, Chromium, Firefox and the driver scripts' npm
// packages, all installed by scripts/test), and a run of one driver script from
// tests/headless/ with a fresh browser profile, in a process group of its own that ends
// together with the browser it started.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

// Debian's Chromium and Firefox ESR, which scripts/setup test installs.
inline constexpr const char* kChromium = "/usr/bin/chromium";
inline constexpr const char* kFirefox = "/usr/bin/firefox-esr";

// What the browser tests cannot do without, or empty when everything is there.
std::string MissingBrowserTools();

// True when the tests run in CI, where a test that cannot run is a failure.
bool RunningUnderCi();

// At the start of a browser test: fails it under CI when something it needs is missing,
// and skips it with the reason elsewhere.
#define REQUIRE_BROWSER_TOOLS()                                                         \
    do {                                                                                \
        const std::string missing_tools = MissingBrowserTools();                        \
        if (!missing_tools.empty()) {                                                   \
            if (RunningUnderCi()) FAIL() << "cannot run without " << missing_tools;     \
            GTEST_SKIP() << "needs " << missing_tools << " (scripts/setup test, npm ci)"; \
        }                                                                               \
    } while (false)

struct DriverRun {
    bool ok = false;     // the driver exited 0 within its time
    std::string report;  // its standard output: one JSON line
};

// Runs `node tests/headless/<script> BROWSER PROFILE [--no-sandbox] args...`, the
// profile in `dir`; `browser` is kChromium or kFirefox (whose driver needs node's WebSocket).
DriverRun RunBrowserDriver(const std::string& script, const std::vector<std::string>& args,
                           const TempDir& dir, const char* browser = kChromium);

// `utf8` as a browser sends it in a form: Shift_JIS bytes, percent-encoded.
std::string FormValue(std::string_view utf8);

// The value of "key":"..." in a driver's report (no escapes inside), or empty.
std::string ReportText(const std::string& report, const std::string& key);
