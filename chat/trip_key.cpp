#include "chat/trip_key.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "chat/room.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "platform/codepage.h"
#include "platform/error_text.h"
#include "platform/file_io.h"

namespace {

// "トリップの鍵を使えません: %s: %s (名前にトリップは付きません)" in code page 932.
constexpr const char* kKeyUnusable =
    "\x83\x67\x83\x8a\x83\x62\x83\x76\x82\xcc\x8c\xae\x82\xf0\x8e\x67\x82\xa6\x82\xdc\x82\xb9"
    "\x82\xf1: %s: %s (\x96\xbc\x91\x4f\x82\xc9\x83\x67\x83\x8a\x83\x62\x83\x76\x82\xcd\x95\x74"
    "\x82\xab\x82\xdc\x82\xb9\x82\xf1)";
// "長さが違います" (a file of another size than a key's).
constexpr const char* kWrongSize = "\x92\xb7\x82\xb3\x82\xaa\x88\xe1\x82\xa2\x82\xdc\x82\xb7";

constexpr char kHex[] = "0123456789abcdef";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The file holds the key as 64 lower-case hex digits and a line end.
bool KeyFromText(const std::string& text, TripKey& key) {
    std::string_view digits(text);
    if (!digits.empty() && digits.back() == '\n') digits.remove_suffix(1);
    if (digits.size() != key.size() * 2) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = HexValue(digits[2 * i]), low = HexValue(digits[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        key[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

// Makes the key file with a new key, whole or not at all: written to a file of its own
// with mode 0600, then linked to its name, which fails if another start made it first.
// 0 when made, else the errno.
int MakeKeyFile(const std::string& path, TripKey& key) {
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return EIO;
    std::string text;
    for (unsigned char byte : key) {
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0xF]);
    }
    text.push_back('\n');
    const std::string fresh = path + ".new";
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno;
    int error = 0;
    if (fchmod(fd, 0600) != 0 || WriteAll(fd, text.data(), text.size()) != text.size() ||
        fsync(fd) != 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && link(fresh.c_str(), path.c_str()) != 0) error = errno;
    unlink(fresh.c_str());
    return error;
}

}  // namespace

std::shared_ptr<const TripKey> TakeTripKey(const TripKeyStore& store) {
    MutexLock hold(store.lock);
    return store.key;
}

void PutTripKey(TripKeyStore& store, std::shared_ptr<const TripKey> key) {
    std::shared_ptr<const TripKey> previous;  // let go of outside the lock
    MutexLock hold(store.lock);
    previous = std::exchange(store.key, std::move(key));
}

std::string TripKeyFile(const std::string& refusalFile) {
    const std::size_t slash = refusalFile.rfind('/');
    return slash == std::string::npos ? "trips.key" : refusalFile.substr(0, slash + 1) + "trips.key";
}

void LoadTripKey(Room& room) {
    if (room.tripKeys == nullptr) return;
    if (room.settings->trips.load() == 0) {
        PutTripKey(*room.tripKeys, nullptr);
        return;
    }
    const std::string path = TripKeyFile(*room.settings->refusalFile.Get());
    auto key = std::make_shared<TripKey>();
    std::string text;
    std::string reason;
    ReadStatus status = ReadWholeFile(path.c_str(), text);
    if (status == ReadStatus::Missing) {
        const int made = MakeKeyFile(path, *key);
        if (made == EEXIST) status = ReadWholeFile(path.c_str(), text);  // another start's
        else if (made != 0) reason = ErrorText(made);
    }
    if (status == ReadStatus::Failed) reason = ErrorText(errno);
    if (status == ReadStatus::Read && reason.empty() && !KeyFromText(text, *key)) reason = kWrongSize;
    if (!reason.empty()) {
        const std::string named = HeldTextForRecord(path);
        LogEvent(*room.log, LogKind::System, kKeyUnusable, {named.c_str(), reason.c_str()});
        PutTripKey(*room.tripKeys, nullptr);
        return;
    }
    PutTripKey(*room.tripKeys, std::move(key));
}
