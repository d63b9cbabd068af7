// Starts detached threads with a small stack, for the server's connection workers.
// Reports failure instead of throwing.
#pragma once

#include <cstddef>

// Runs entry(arg) on a new detached thread, named `name` (at most 15 bytes, shown by ps
// and debuggers) from before this returns when one is given. Returns false when the
// thread could not be started; `arg` is then still the caller's, and errno says why.
bool StartDetachedThread(void (*entry)(void*), void* arg, std::size_t stackBytes,
                         const char* name = nullptr);
