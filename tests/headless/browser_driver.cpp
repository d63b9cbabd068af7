#include "browser_driver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "daemon.h"
#include "platform/codepage.h"

namespace {

constexpr int kDriverSeconds = 150;  // the driver gives up after 90

std::string HeadlessDir() { return SourceDir() + "/tests/headless"; }

std::string FindInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace

std::string MissingBrowserTools() {
    std::string missing;
    auto note = [&missing](const std::string& what) {
        missing += (missing.empty() ? "" : ", ") + what;
    };
    if (access(kChromium, X_OK) != 0) note(kChromium);
    if (access(kFirefox, X_OK) != 0) note(kFirefox);
    if (FindInPath("node").empty()) note("node");
    if (access((HeadlessDir() + "/node_modules/axe-core/axe.min.js").c_str(), R_OK) != 0)
        note("tests/headless/node_modules (npm ci)");
    return missing;
}

bool RunningUnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

DriverRun RunBrowserDriver(const std::string& script, const std::vector<std::string>& args,
                           const TempDir& dir, const char* browser) {
    const bool firefox = std::string(browser) == kFirefox;
    std::vector<std::string> command = {FindInPath("node")};
    if (firefox) command.push_back("--experimental-websocket");
    command.insert(command.end(), {HeadlessDir() + "/" + script, browser, dir.File("profile")});
    // Chromium refuses root otherwise.
    if (geteuid() == 0 && !firefox) command.push_back("--no-sandbox");
    command.insert(command.end(), args.begin(), args.end());
    DriverRun run;
    int status = -1;
    run.report = RunProgram(command, kDriverSeconds, &status);
    run.ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

std::string FormValue(std::string_view utf8) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    // Encodes byte by byte after the conversion, so あ (0x82 0xA0) gives "%82%A0" and a space
    // "%20". The test against 0x80 keeps a locale from passing a lead byte as a letter.
    for (unsigned char byte : Utf8ToCp932(utf8)) {
        if (std::isalnum(byte) && byte < 0x80) {
            encoded += static_cast<char>(byte);
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

std::string ReportText(const std::string& report, const std::string& key) {
    std::string opening = "\"" + key + "\":\"";
    std::size_t start = report.find(opening);
    if (start == std::string::npos) return {};
    start += opening.size();
    // Without a closing quote the length exceeds what is left, and substr stops at the report's
    // end.
    return report.substr(start, report.find('"', start) - start);
}
