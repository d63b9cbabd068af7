// A number drawn once per process, so that what a run hands out (a page's entity tag)
// never repeats after a restart, as a counter starting again at zero would. Safe on any
// thread; the first call draws it.
#pragma once

#include <cstdint>

// The kernel's random bytes; where they are not ready yet (early at boot), the clock's
// nanoseconds and the process id, which still differ between two runs.
std::uint64_t ProcessNonce();
