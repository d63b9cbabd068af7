/*
 * Keeps one 64-bit draw in a function-local static, so later calls return the same value.
 */
#include "platform/process_nonce.h"

#include <sys/random.h>
#include <unistd.h>

#include <ctime>

namespace {

std::uint64_t DrawNonce() {
    std::uint64_t value = 0;
    if (getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value))
        return value;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Shifted by 40, the process id meets nanosecond bits that change about every 18 minutes.
    return (static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
            static_cast<std::uint64_t>(now.tv_nsec)) ^
           (static_cast<std::uint64_t>(getpid()) << 40);
}

}  // namespace

std::uint64_t ProcessNonce() {
    static const std::uint64_t nonce = DrawNonce();
    return nonce;
}
