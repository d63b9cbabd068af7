// The control thread: the one thread that starts, resets and stops the room and writes
// the settings and templates (the window's thread in kestavor, main's in kestavord).
// Functions whose contract says "control thread" begin with AssertControlThread, which
// ends the process with a message when another thread calls them; under clang it also
// tells -Wthread-safety that the caller holds the role, so a field marked
// GUARDED_BY(kControlThread) is touched only after that check.
#pragma once

#include "platform/thread_safety.h"

// The role, as a capability the analysis can name. It guards nothing at run time.
class CAPABILITY("role") ThreadRole {};
extern ThreadRole kControlThread;

// At program start, before any other thread exists: this thread is the control thread.
// Without it the first thread that asserts the role takes it (a test's main thread).
void ClaimControlThread();

// Returns when the calling thread is the control thread; otherwise writes which
// function asked to standard error and aborts.
void AssertControlThread(const char* function = __builtin_FUNCTION())
    THREAD_ANNOTATION(assert_capability(kControlThread));

// Whether the calling thread is the control thread (claims it, as above, when unclaimed).
bool OnControlThread();
