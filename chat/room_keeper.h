// Keeps the room (the lines and the participants) in a memory file for the next process,
// and takes it from one at a start. kestavord's service glue makes the file, hands it
// to the service manager and sets Room::changed to KeepRoom; every change of the room
// then writes the whole room into the slot that does not hold the newest state, on the
// thread that made the change and before its reply, so a state once answered survives
// the process's death. Any thread; the keeper's lock serializes the writes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/thread_safety.h"

struct Room;

// The writes go through the functions below.
struct RoomKeeper {
private:
    friend void StartKeeping(RoomKeeper& keeper, int fd, std::uint64_t sequence, int slot);
    friend bool KeepRoom(RoomKeeper& keeper, Room& room);

    Mutex lock;  // the keeper lock
    int fd GUARDED_BY(lock) = -1;
    std::uint64_t sequence GUARDED_BY(lock) = 0;  // of the newest state written
    int slot GUARDED_BY(lock) = 1;                // where it is
    bool written GUARDED_BY(lock) = false;        // the versions below were written
    bool failureSaid GUARDED_BY(lock) = false;    // a failed write was logged, none went since
    std::uint64_t ringVersion GUARDED_BY(lock) = 0;
    std::uint64_t participantsVersion GUARDED_BY(lock) = 0;
};

// A new, empty memory file of RoomFileSize() bytes (close-on-exec), or -1 with errno.
int CreateRoomFile();

// What a start found in a memory file handed to it.
struct RoomTaken {
    bool taken = false;
    std::uint64_t sequence = 0;  // of the state taken
    int slot = 1;                // where it lies
};

// Reads the memory file `fd` whole and, when it checks out, makes it the room (ring and
// participants) with the System line "前の部屋を引き継ぎました: 発言 %d 件, 参加者 %d 人";
// otherwise the room stays as it is (empty at a start) and one System line says why
// ("前の部屋を引き継げません: %s (空の部屋で始めます)").
RoomTaken TakeRoom(Room& room, int fd);

// From now on KeepRoom writes into `fd` (not owned), the state after `sequence`, which
// lies in `slot`.
void StartKeeping(RoomKeeper& keeper, int fd, std::uint64_t sequence, int slot);

// Writes the room into the keeper's file when it changed since the last write (or none
// was made yet). False when the write failed or no file is kept; the first failure after
// a write that went through is said in one System line (RoomFileFailureRecord).
bool KeepRoom(RoomKeeper& keeper, Room& room);

// The record of a memory file that could not be made: "部屋を次のプロセスに渡せません: %s".
std::string RoomFileFailureRecord(int error);
