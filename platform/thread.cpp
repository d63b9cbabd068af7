// Detached worker threads on pthreads with a caller-chosen small stack.
#include "platform/thread.h"

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace {

struct Start {
    void (*entry)(void*);
    void* arg;
};

void* Trampoline(void* raw) {
    Start start = *static_cast<Start*>(raw);
    delete static_cast<Start*>(raw);
    start.entry(start.arg);
    return nullptr;
}

std::size_t StackSize(std::size_t wanted) {
    const std::size_t minimum = PTHREAD_STACK_MIN;
    if (wanted < minimum) wanted = minimum;
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) page = 4096;
    const std::size_t pageBytes = static_cast<std::size_t>(page);
    if (wanted > SIZE_MAX - pageBytes) return SIZE_MAX / pageBytes * pageBytes;  // fails later
    return (wanted + pageBytes - 1) / pageBytes * pageBytes;
}

}  // namespace

bool StartDetachedThread(void (*entry)(void*), void* arg, std::size_t stackBytes,
                         const char* name) {
    Start* start = new (std::nothrow) Start{entry, arg};
    if (start == nullptr) {
        errno = ENOMEM;
        return false;
    }
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes); error != 0) {
        delete start;
        errno = error;
        return false;
    }
    // A thread to be named starts joinable, so that its handle stays valid for the
    // naming even if it has ended already, and is detached after.
    const int detached = name == nullptr ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE;
    bool ready = pthread_attr_setdetachstate(&attributes, detached) == 0 &&
                 pthread_attr_setstacksize(&attributes, StackSize(stackBytes)) == 0;
    pthread_t thread;
    const int error = ready ? pthread_create(&thread, &attributes, Trampoline, start) : EINVAL;
    const bool started = error == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        delete start;
        errno = error;  // pthread calls return their error instead of setting it
    }
    if (started && name != nullptr) {
        pthread_setname_np(thread, name);  // too long a name only fails the naming
        pthread_detach(thread);
    }
    return started;
}

int StartJoinableThread(JoinableThread& thread, void (*entry)(void*), void* arg,
                        const char* name) {
    Start* start = new (std::nothrow) Start{entry, arg};
    if (start == nullptr) return ENOMEM;
    const int error = pthread_create(&thread.handle, nullptr, Trampoline, start);
    if (error != 0) {
        delete start;
        return error;
    }
    pthread_setname_np(thread.handle, name);  // too long a name only fails the naming
    return 0;
}

void JoinThread(JoinableThread& thread) { pthread_join(thread.handle, nullptr); }
