// Runs the real kestavord binary for the process and browser tests: a copy of the sample
// installation in a scratch directory, the process with its standard output and error
// on a pipe, and bounded waits for its lines and its exit.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

// The built binary, build/kestavord.
std::string DaemonPath();

// site/ copied into `dir`, with [Server] Port set to `port`.
void InstallSite(const TempDir& dir, int port);

// The Col values the sample Talk page offers, in its order.
std::vector<std::string> SitePalette();

struct Daemon {
    pid_t pid = -1;
    int out = -1;        // read end of the pipe holding stdout and stderr
    std::string output;  // everything read so far
    // When not empty, the whole environment the next Start gives the process ("NAME=value"
    // each); else it inherits the test's.
    std::vector<std::string> environment;
    // Descriptors the next Start hands to the process as a service manager does: as 3, 4,
    // ... with LISTEN_PID set to the process's id (LISTEN_FDS and LISTEN_FDNAMES are the
    // test's to put in `environment`, which must then be given). Left open in the test.
    std::vector<int> handed;

    ~Daemon();  // kills a process still running

    // With `terminal`, standard output and error are a pseudo-terminal instead of a pipe.
    bool Start(const std::string& directory, bool terminal = false);

    // The sample site installed in `dir` for `port` and the process started there; true
    // once it has logged the address browsers should use (within 10 s).
    bool StartSite(const TempDir& dir, int port);

    // Reads until `text` occurs in the output at or after `from`; false after `seconds`
    // or when the pipe closes first. On success returns the position after the text.
    bool WaitFor(std::string_view text, int seconds, std::size_t* position = nullptr,
                 std::size_t from = 0);

    // Sends `signal` (0 sends nothing) and waits at most `seconds` for the exit; the
    // wait status, or -1 when it did not end in time. Reads the rest of the output.
    int Stop(int signal, int seconds);
};

// Runs `args` (argv[0] a path) in a process group of its own and returns its standard
// output (its standard error is the test's, or goes to the file `errorFile`). A program
// still running after `seconds` is ended with everything it started. `*status` is the
// wait status, -1 when it was ended.
std::string RunProgram(const std::vector<std::string>& args, int seconds, int* status,
                       const std::string& errorFile = {});

struct ProgramRun {
    int status = -1;  // the exit status, -1 when it did not exit by itself (ended after `seconds`)
    std::string out, err;
};

// build/kestavord with `arguments`, in the working directory, through `runAs` when it is
// given (a program and its arguments that run the rest, such as setpriv as another user).
ProgramRun RunKestavord(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& runAs = {}, int seconds = 10);

// Occurrences of `needle` in `haystack`.
int CountOf(std::string_view haystack, std::string_view needle);
