// Starts threads: detached ones with a small stack, for the server's connection workers,
// and joinable ones, for a piece whose stop waits for its thread (the operator socket).
// Reports failure instead of throwing.
#pragma once

#include <pthread.h>

#include <cstddef>

// Runs entry(arg) on a new detached thread, named `name` (at most 15 bytes, shown by ps
// and debuggers) from before this returns when one is given. Returns false when the
// thread could not be started; `arg` is then still the caller's, and errno says why.
bool StartDetachedThread(void (*entry)(void*), void* arg, std::size_t stackBytes,
                         const char* name = nullptr);

// A thread its starter joins.
struct JoinableThread {
    pthread_t handle{};
};

// Runs entry(arg) on a new thread named `name` (as above). 0, or the error that kept the
// thread from starting; `thread` is then not to be joined.
int StartJoinableThread(JoinableThread& thread, void (*entry)(void*), void* arg,
                        const char* name);

// Waits for a thread StartJoinableThread started to end.
void JoinThread(JoinableThread& thread);
