// Counts what is open from /proc/self/fd, which sees every descriptor whoever opened it
// (the window system's included); without /proc, by asking each number below the limit.
#include "http/descriptor_budget.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <string>

#include "eventlog/event_log.h"
#include "platform/error_text.h"
#include "platform/file_io.h"
#include "platform/format.h"

namespace {

// "ファイル記述子の上限を %s から %s に上げられません: %s"
constexpr const char* kNotRaisedMessage =
    "\x83t\x83@\x83" "C\x83\x8B\x8BL\x8Fq\x8Eq\x82\xCC\x8F\xE3\x8C\xC0\x82\xF0 %s \x82\xA9\x82\xE7 "
    "%s \x82\xC9\x8F\xE3\x82\xB0\x82\xE7\x82\xEA\x82\xDC\x82\xB9\x82\xF1: %s";

// "Session %d にはファイル記述子が足りません (上限 %s, 必要 %s)"
constexpr const char* kTooFewReason =
    "Session %d \x82\xC9\x82\xCD\x83t\x83@\x83" "C\x83\x8B\x8BL\x8Fq\x8Eq\x82\xAA\x91\xAB\x82\xE8"
    "\x82\xDC\x82\xB9\x82\xF1 (\x8F\xE3\x8C\xC0 %s, \x95K\x97v %s)";

// Probing without /proc stops here: a limit of millions would cost as many calls.
constexpr long long kMostProbed = 65536;

std::string LimitText(rlim_t limit) {
    return limit == RLIM_INFINITY ? std::string("unlimited") : std::to_string(limit);
}

long long CountOpen(rlim_t limit) {
    if (DIR* listing = opendir("/proc/self/fd")) {
        long long count = -1;  // the listing's own descriptor is not the program's
        while (const dirent* entry = readdir(listing)) {
            if (entry->d_name[0] != '.') ++count;
        }
        closedir(listing);
        return count;
    }
    long long count = 0;
    const long long last = limit < static_cast<rlim_t>(kMostProbed) ? limit : kMostProbed;
    for (long long fd = 0; fd < last; ++fd) {
        if (fcntl(static_cast<int>(fd), F_GETFD) != -1) ++count;
    }
    return count;
}

// The soft limit from a /proc/PID/limits text: "Max open files  1024  524288  files".
bool SoftLimitFromText(const std::string& text, rlim_t& limit) {
    const std::string name = "Max open files";
    const std::size_t at = text.find(name);
    if (at == std::string::npos) return false;
    std::size_t digit = text.find_first_not_of(' ', at + name.size());
    if (digit == std::string::npos) return false;
    if (text.compare(digit, 9, "unlimited") == 0) {
        limit = RLIM_INFINITY;
        return true;
    }
    unsigned long long value = 0;
    const std::size_t first = digit;
    for (; digit < text.size() && text[digit] >= '0' && text[digit] <= '9'; ++digit)
        value = value * 10 + static_cast<unsigned>(text[digit] - '0');
    if (digit == first) return false;
    limit = static_cast<rlim_t>(value);
    return true;
}

}  // namespace

void RaiseDescriptorLimit(EventLog& log) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;  // cannot fail for a valid resource
    if (limit.rlim_cur == limit.rlim_max) return;
    const rlim_t soft = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) == 0) return;
    const std::string reason = ErrorText(errno);
    const std::string from = LimitText(soft), to = LimitText(limit.rlim_max);
    LogEvent(log, LogKind::System, kNotRaisedMessage, {from.c_str(), to.c_str(), reason.c_str()});
}

std::string SessionsBeyondLimit(int session, long long open, rlim_t limit) {
    if (limit == RLIM_INFINITY) return {};
    const long long needed = open + session + kDescriptorReserve;
    if (needed <= static_cast<long long>(limit)) return {};
    const std::string most = LimitText(limit), want = std::to_string(needed);
    return FormattedString(kTooFewReason, {session, most.c_str(), want.c_str()});
}

std::string SessionsBeyondDescriptors(int session, long long runsHold) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
    const long long open = CountOpen(limit.rlim_cur) - runsHold;
    return SessionsBeyondLimit(session, open < 0 ? 0 : open, limit.rlim_cur);
}

bool StartLimit(rlim_t& limit) {
    rlimit own{};
    if (getrlimit(RLIMIT_NOFILE, &own) != 0) return false;
    limit = own.rlim_max;
    return true;
}

bool ProcessLimit(pid_t pid, rlim_t& limit) {
    std::string text;
    const std::string path = "/proc/" + std::to_string(pid) + "/limits";
    return ReadWholeFile(path.c_str(), text) == ReadStatus::Read && SoftLimitFromText(text, limit);
}

long long OpenDescriptorCount() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = kMostProbed;
    return CountOpen(limit.rlim_cur);
}
