// Starts detached threads with a small stack, for the server's connection workers.
// Reports failure instead of throwing.
#pragma once

#include <cstddef>

// Runs entry(arg) on a new detached thread. Returns false when the thread could not
// be started; `arg` is then still the caller's.
bool StartDetachedThread(void (*entry)(void*), void* arg, std::size_t stackBytes);
