#include "daemon.h"

#include <fcntl.h>
#include <stdlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/profile.h"

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll takes a negative timeout as a wait without end.
int MillisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

std::string DaemonPath() { return BuildDir() + "/kestavord"; }

// The port is written after the copying, which would otherwise overwrite it with the sample's own
// ini. An entry that cannot be copied as a file, such as a directory, is passed over.
void InstallSite(const TempDir& dir, int port) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(SourceDir() + "/site")) {
        std::filesystem::copy_file(entry.path(), dir.File(entry.path().filename().string()),
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    ProfileWriteText(dir.File("Kestavor.ini"), "Server", {{"Port", std::to_string(port).c_str()}});
}

std::vector<std::string> SitePalette() {
    std::string talk = ReadFile(SourceDir() + "/site/Talk.html");
    const std::string choice = "name=\"Col\" value=\"";
    std::vector<std::string> colours;
    for (std::size_t at = talk.find(choice); at != std::string::npos;
         at = talk.find(choice, at)) {
        // Moving past the opening text both reaches the value and makes the next search go
        // forward.
        at += choice.size();
        colours.push_back(talk.substr(at, talk.find('"', at) - at));
    }
    return colours;
}

// The waitpid after the kill reaps the child so that no zombie stays behind. Stop sets pid to -1
// once it has reaped the process, so a number the system may have reused is not signalled here.
Daemon::~Daemon() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
}

bool Daemon::Start(const std::string& directory, bool terminal) {
    std::string binary = DaemonPath();
    if (out >= 0) close(out);
    out = -1;
    int fds[2] = {-1, -1};
    std::string terminalName;
    if (terminal) {
        fds[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fds[0] < 0 || grantpt(fds[0]) != 0 || unlockpt(fds[0]) != 0) return false;
        terminalName = ptsname(fds[0]);
        fds[1] = open(terminalName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fds[1] < 0) return false;
    } else if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    // The child writes its own id here; the handed descriptors move above any the child
    // sets up first, so that putting them at 3, 4, ... overwrites none still to be moved.
    char listenPid[32] = "LISTEN_PID=";
    std::vector<int> moved;
    if (!handed.empty()) {
        envp.push_back(listenPid);
        for (int fd : handed) moved.push_back(fcntl(fd, F_DUPFD_CLOEXEC, 100));
    }
    envp.push_back(nullptr);
    char* const argv[] = {binary.data(), nullptr};
    pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        for (std::size_t i = 0; i < moved.size(); ++i) {
            if (moved[i] < 0 || dup2(moved[i], static_cast<int>(3 + i)) < 0) _exit(125);
        }
        if (!moved.empty()) {
            char digits[16];
            int count = 0;
            for (pid_t self = getpid(); self > 0; self /= 10) digits[count++] = static_cast<char>('0' + self % 10);
            char* at = listenPid + 11;
            while (count > 0) *at++ = digits[--count];
            *at = '\0';
        }
        if (chdir(directory.c_str()) != 0) _exit(126);
        execve(binary.c_str(), argv, environment.empty() ? environ : envp.data());
        _exit(127);
    }
    close(fds[1]);
    for (int fd : moved) {
        if (fd >= 0) close(fd);
    }
    out = fds[0];
    return pid > 0;
}

bool Daemon::StartSite(const TempDir& dir, int port) {
    InstallSite(dir, port);
    return Start(dir.path) && WaitFor(":" + std::to_string(port) + "/\n", 10);
}

// Searches what is already there before it polls, so text read by an earlier call is found at
// once. Each round searches the whole output from `from`, which also finds text split between two
// reads. The deadline covers the call, not each read.
bool Daemon::WaitFor(std::string_view text, int seconds, std::size_t* position,
                     std::size_t from) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        std::size_t found = output.find(text, from);
        if (found != std::string::npos) {
            if (position) *position = found + text.size();
            return true;
        }
        pollfd p{out, POLLIN, 0};
        if (out < 0 || poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return false;
        char chunk[4096];
        ssize_t got = read(out, chunk, sizeof chunk);
        if (got <= 0) return false;
        output.append(chunk, static_cast<std::size_t>(got));
    }
}

// On a timeout pid is kept, so a later Stop can try again and the destructor still kills the
// process.
int Daemon::Stop(int signal, int seconds) {
    if (pid <= 0) return -1;
    if (signal != 0) kill(pid, signal);
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            // A text that does not turn up makes WaitFor read until the pipe closes, or for one
            // second if something else still holds it open.
            WaitFor("\x01never printed\x01", 1);  // the rest, up to the pipe's end
            return status;
        }
        if (Clock::now() >= deadline) return -1;
        // Keep draining the pipe, so a full pipe never holds the process back.
        pollfd p{out, POLLIN, 0};
        // The poll of 20 ms also paces the loop. At the end of the output poll returns
        // immediately, so the sleep below takes over the pacing.
        if (out >= 0 && poll(&p, 1, 20) > 0) {
            char chunk[4096];
            ssize_t got = read(out, chunk, sizeof chunk);
            if (got > 0) output.append(chunk, static_cast<std::size_t>(got));
            else std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } else if (out < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

// Counts without overlap: "aa" occurs once in "aaa". The needle must not be empty, or the search
// would not advance.
int CountOf(std::string_view haystack, std::string_view needle) {
    int count = 0;
    for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
         at = haystack.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

std::string RunProgram(const std::vector<std::string>& args, int seconds, int* status,
                       const std::string& errorFile) {
    *status = -1;
    int fds[2];
    if (args.empty() || pipe2(fds, O_CLOEXEC) != 0) return {};
    const int error = errorFile.empty() ? -1
                                        : open(errorFile.c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The child leads a new group under its own pid, which lets kill(-pid) below reach its
        // descendants too.
        setpgid(0, 0);
        dup2(fds[1], STDOUT_FILENO);
        if (error >= 0) dup2(error, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (error >= 0) close(error);
    std::string output = ReadAll(fds[0], seconds);
    close(fds[0]);
    for (int tries = 0; tries < 100; ++tries) {  // up to 5 s for the exit after EOF
        // With WNOHANG, waitpid leaves *status at -1 while the child runs, and the test after the
        // loop relies on that.
        if (waitpid(pid, status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (*status == -1) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // The group can outlive its leader, so this is sent after a normal exit as well.
    kill(-pid, SIGKILL);  // whatever it started that may be left
    return output;
}

// The command is `runAs`, then the binary, then `arguments`; execv does not search PATH, so the
// first of them must be a path. Standard error goes through a scratch file to keep it apart from
// standard output. An end by a signal leaves run.status at -1, just as a timeout does.
ProgramRun RunKestavord(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& runAs, int seconds) {
    TempDir scratch;
    std::vector<std::string> args = runAs;
    args.push_back(DaemonPath());
    args.insert(args.end(), arguments.begin(), arguments.end());
    ProgramRun run;
    int status = 0;
    run.out = RunProgram(args, seconds, &status, scratch.File("stderr"));
    run.err = ReadFile(scratch.File("stderr"));
    if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}
