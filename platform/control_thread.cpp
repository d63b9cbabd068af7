// The control thread's identity, set once and compared on every check: cheap enough for
// the commands and settings writes that ask, which run a few times a minute at most.
#include "platform/control_thread.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/file_io.h"

ThreadRole kControlThread;

namespace {

std::atomic<std::thread::id> controlThread{};

}  // namespace

void ClaimControlThread() {
    controlThread.store(std::this_thread::get_id());
}

bool OnControlThread() {
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id expected{};
    if (controlThread.compare_exchange_strong(expected, self)) return true;
    return expected == self;
}

void AssertControlThread(const char* function) {
    if (OnControlThread()) return;
    // Plain writes only: the process is about to end.
    constexpr const char kPrefix[] = "kestavor: called off the control thread: ";
    WriteAll(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
    WriteAll(STDERR_FILENO, function, std::strlen(function));
    WriteAll(STDERR_FILENO, "\n", 1);
    std::abort();
}
