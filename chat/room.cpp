#include "chat/room.h"

#include "chat/message_ring.h"
#include "chat/participants.h"
#include "chat/refusals.h"
#include "chat/templates.h"
#include "chat/trip_key.h"
#include "config/settings.h"
#include "eventlog/event_log.h"

namespace {

std::time_t SystemClock() { return std::time(nullptr); }

}  // namespace

Room& TheRoom() {
    // Leaked on purpose: workers still running at exit may use it.
    static Room& room = *new Room{&TheSettings(), &TheEventLog(), &TheMessageRing(),
                                  &TheTemplateStore(), &SystemClock, &TheParticipants(),
                                  &TheRefusals(), &TheTripKeyStore()};
    return room;
}

void NoteRoomChanged(Room& room) {
    if (room.changed != nullptr) room.changed(room);
}
