#include "chat/room_keeper.h"

#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "chat/message_ring.h"
#include "chat/participants.h"
#include "chat/room.h"
#include "chat/room_image.h"
#include "eventlog/event_log.h"
#include "platform/error_text.h"
#include "platform/format.h"

namespace {

// "前の部屋を引き継ぎました: 発言 %d 件, 参加者 %d 人"
constexpr const char* kTakenMessage =
    "\x91O\x82\xCC\x95\x94\x89\xAE\x82\xF0\x88\xF8\x82\xAB\x8Cp\x82\xAC\x82\xDC\x82\xB5\x82\xBD: "
    "\x94\xAD\x8C\xBE %d \x8C\x8F, \x8EQ\x89\xC1\x8E\xD2 %d \x90l";
// "前の部屋を引き継げません: %s (空の部屋で始めます)"
constexpr const char* kRefusedMessage =
    "\x91O\x82\xCC\x95\x94\x89\xAE\x82\xF0\x88\xF8\x82\xAB\x8Cp\x82\xB0\x82\xDC\x82\xB9\x82\xF1: "
    "%s (\x8B\xF3\x82\xCC\x95\x94\x89\xAE\x82\xC5\x8En\x82\xDF\x82\xDC\x82\xB7)";
// "部屋を次のプロセスに渡せません: %s"
constexpr const char* kNoFileMessage =
    "\x95\x94\x89\xAE\x82\xF0\x8E\x9F\x82\xCC\x83v\x83\x8D\x83Z\x83X\x82\xC9\x93n\x82\xB9\x82\xDC\x82\xB9\x82\xF1: %s";

const char* RefusalText(RoomRefusal refusal) {
    switch (refusal) {
    case RoomRefusal::Size:
        return "\x91\xE5\x82\xAB\x82\xB3\x82\xAA\x88\xE1\x82\xA2\x82\xDC\x82\xB7";  // 大きさが違います
    case RoomRefusal::Format:
        return "\x8C`\x8E\xAE\x82\xAA\x88\xE1\x82\xA2\x82\xDC\x82\xB7";  // 形式が違います
    case RoomRefusal::Checksum:
        return "\x8C\x9F\x8D\xB8\x92l\x82\xAA\x8D\x87\x82\xA2\x82\xDC\x82\xB9\x82\xF1";  // 検査値が合いません
    case RoomRefusal::Content:
    case RoomRefusal::None:
        break;
    }
    return "\x92\x86\x90g\x82\xAA\x90\xB3\x82\xB5\x82\xAD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1";  // 中身が正しくありません
}

// The file's bytes, read whole; one byte past RoomFileSize() at most, so that a larger
// file shows as one.
bool ReadWhole(int fd, std::string& bytes) {
    bytes.assign(RoomFileSize() + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return true;
}

bool WriteAt(int fd, const std::string& bytes, off_t offset) {
    std::size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t n = pwrite(fd, bytes.data() + put, bytes.size() - put,
                                 offset + static_cast<off_t>(put));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;  // a memory file that takes nothing has no room left
        if (n <= 0) return false;
        put += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int CreateRoomFile() {
    const int fd = memfd_create("kestavor-room", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (ftruncate(fd, static_cast<off_t>(RoomFileSize())) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

RoomTaken TakeRoom(Room& room, int fd) {
    std::string bytes;
    RoomFileRead read;
    if (ReadWhole(fd, bytes)) read = DecodeRoomFile(bytes);
    if (read.refusal != RoomRefusal::None) {
        LogEvent(*room.log, LogKind::System, kRefusedMessage, {RefusalText(read.refusal)});
        return {};
    }
    RestoreRingState(*room.ring, read.image.ring);
    RestoreParticipants(*room.participants, read.image.participants);
    LogEvent(*room.log, LogKind::System, kTakenMessage,
             {static_cast<int>(read.image.ring.lines.size()),
              static_cast<int>(read.image.participants.size())});
    return {true, read.sequence, read.slot};
}

void StartKeeping(RoomKeeper& keeper, int fd, std::uint64_t sequence, int slot) {
    MutexLock hold(keeper.lock);
    keeper.fd = fd;
    keeper.sequence = sequence;
    keeper.slot = slot;
    keeper.written = false;
    keeper.failureSaid = false;
}

bool KeepRoom(RoomKeeper& keeper, Room& room) {
    int failed = 0;  // the write's errno when it failed and was not said yet
    {
        MutexLock hold(keeper.lock);
        if (keeper.fd < 0) return false;
        // The versions before the copies: a change in between is in the copy, and its own
        // call finds a newer version and writes again.
        const std::uint64_t ringVersion = RingVersion(*room.ring);
        const std::uint64_t participantsVersion = ParticipantsVersion(*room.participants);
        if (keeper.written && ringVersion == keeper.ringVersion &&
            participantsVersion == keeper.participantsVersion)
            return true;
        RoomImage image{CopyRingState(*room.ring), ListParticipants(*room.participants)};
        const int slot = 1 - keeper.slot;
        if (!WriteAt(keeper.fd, EncodeRoomSlot(image, keeper.sequence + 1),
                     static_cast<off_t>(slot) * static_cast<off_t>(kRoomSlotSize))) {
            failed = keeper.failureSaid ? 0 : errno;
            keeper.failureSaid = true;
        } else {
            ++keeper.sequence;
            keeper.slot = slot;
            keeper.written = true;
            keeper.failureSaid = false;
            keeper.ringVersion = ringVersion;
            keeper.participantsVersion = participantsVersion;
            return true;
        }
    }
    // Once until a write goes through again, and outside the keeper's lock: every post
    // would say it otherwise, and the next process would find an older room unannounced.
    if (failed != 0)
        LogEvent(*room.log, LogKind::System, "%s", {RoomFileFailureRecord(failed).c_str()});
    return false;
}

std::string RoomFileFailureRecord(int error) {
    return FormattedString(kNoFileMessage, {ErrorText(error).c_str()});
}
