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

#include "platform/codepage.h"

namespace {

constexpr const char* kChromium = "/usr/bin/chromium";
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
                           const TempDir& dir) {
    std::vector<std::string> command = {FindInPath("node"), HeadlessDir() + "/" + script,
                                        kChromium, dir.File("profile")};
    if (geteuid() == 0) command.push_back("--no-sandbox");  // Chromium refuses root otherwise
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : command) argv.push_back(arg.data());
    argv.push_back(nullptr);

    DriverRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(fds[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    run.report = ReadAll(fds[0], kDriverSeconds);
    close(fds[0]);
    int status = -1;
    for (int tries = 0; tries < 100; ++tries) {  // up to 5 s for the exit after EOF
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (status == -1) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    kill(-pid, SIGKILL);  // whatever of the browser may be left
    run.ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

std::string FormValue(std::string_view utf8) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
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
    return report.substr(start, report.find('"', start) - start);
}
