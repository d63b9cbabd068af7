#include "platform/stop_event.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include "platform/file_io.h"

StopEvent::~StopEvent() { close(fd); }

std::shared_ptr<StopEvent> OpenStopEvent() {
    const int fd = eventfd(0, EFD_CLOEXEC);
    if (fd < 0) return nullptr;
    try {
        return std::make_shared<StopEvent>(fd);
    } catch (const std::bad_alloc&) {
        // No StopEvent was constructed, so no destructor will close `fd`.
        close(fd);
        errno = ENOMEM;
        return nullptr;
    }
}

void SignalStop(const StopEvent& event) {
    const std::uint64_t one = 1;
    // Fails only on counter overflow, which needs a signal already pending.
    WriteAll(event.fd, &one, sizeof one);
}
