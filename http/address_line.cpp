#include "http/address_line.h"

#include <new>

#include "eventlog/event_log.h"
#include "platform/format.h"
#include "platform/thread.h"
#include "platform/thread_safety.h"

struct PendingAddressLine {
    EventLog* log;
    HostAddressLookup lookup;
    std::uint16_t port;
    Mutex lock;
    bool withdrawn GUARDED_BY(lock) = false;  // once set, `log` is never used again
    std::string logged GUARDED_BY(lock);      // the address, once its line is logged
};

namespace {

// Name resolution may load resolver modules that want more than a worker's stack.
constexpr std::size_t kLookupStackBytes = 1024 * 1024;

void LogWhenStillWanted(PendingAddressLine& line, const std::string& host) {
    MutexLock hold(line.lock);
    if (line.withdrawn) return;
    line.withdrawn = true;
    char text[kFormatBufferSize];
    std::size_t length = 0;
    if (line.port == 80) {
        length = FormatText(text, "http://%s/", {host.c_str()});
    } else {
        length = FormatText(text, "http://%s:%d/", {host.c_str(), static_cast<int>(line.port)});
    }
    LogEvent(*line.log, LogKind::System, "%s", {text});
    try {
        line.logged.assign(text, length);
    } catch (...) {  // out of memory: the status line goes without it
    }
}

void LookUp(PendingAddressLine& line) {
    try {
        // The lookup runs before the lock is taken, so a withdrawal doesn't wait for the resolver.
        LogWhenStillWanted(line, line.lookup());
    } catch (...) {
        // Out of memory for the address text: the line is left out, the run goes on.
    }
}

void LookUpOnItsThread(void* arg) {
    auto* held = static_cast<std::shared_ptr<PendingAddressLine>*>(arg);
    std::shared_ptr<PendingAddressLine> line = std::move(*held);
    delete held;
    LookUp(*line);
}

}  // namespace

std::shared_ptr<PendingAddressLine> AnnounceAddress(EventLog& log, HostAddressLookup lookup,
                                             std::uint16_t port,
                                             const std::string& boundHost) {
    std::shared_ptr<PendingAddressLine> line;
    try {
        line = std::make_shared<PendingAddressLine>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    line->log = &log;
    line->lookup = lookup;
    line->port = port;
    if (!boundHost.empty()) {
        LogWhenStillWanted(*line, boundHost);
        return line;
    }
    // The thread's argument is a bare pointer, so it carries a heap copy of the shared_ptr.
    // LookUpOnItsThread deletes that copy; when no thread starts, it is deleted below.
    auto* forThread = new (std::nothrow) std::shared_ptr<PendingAddressLine>(line);
    if (forThread != nullptr &&
        StartDetachedThread(LookUpOnItsThread, forThread, kLookupStackBytes,
                            kLookupThreadName)) {
        return line;
    }
    delete forThread;
    LookUp(*line);
    return line;
}

std::string LoggedAddress(const std::shared_ptr<PendingAddressLine>& line) {
    if (line == nullptr) return {};
    MutexLock hold(line->lock);
    return line->logged;
}

void WithdrawAddress(std::shared_ptr<PendingAddressLine>& line) {
    if (line == nullptr) return;
    {
        MutexLock hold(line->lock);
        line->withdrawn = true;
    }
    line.reset();
}
