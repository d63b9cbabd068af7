#include "chat/refusal_file_lock.h"

Mutex& RefusalFileLock() {
    // Never destroyed, so that no action at exit meets a lock already gone.
    static Mutex& lock = *new Mutex;
    return lock;
}
