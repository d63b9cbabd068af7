#include "chat/room.h"

#include "chat/room_parts.h"

namespace {

std::time_t SystemClock() { return std::time(nullptr); }

}  // namespace

RoomParts& TheRoomParts() {
    // Leaked on purpose: workers still running at exit may use it.
    static RoomParts& parts = *new RoomParts(&SystemClock);
    return parts;
}

Room& TheRoom() { return TheRoomParts().room; }

void NoteRoomChanged(Room& room) {
    if (room.changed != nullptr) room.changed(room);
}
