// The lock that lets one moderation step at a time read or write the refusal file: held
// by the refuse and allow actions and by the load at start and reset, on any thread, so
// that two actions at once never write the file in the other order than they changed
// the rules, and a load never reads a file half edited.
#pragma once

#include "platform/thread_safety.h"

Mutex& RefusalFileLock();
