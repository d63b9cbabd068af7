// The room's parts owned together: the settings, the event log, the ring, the templates,
// the participants, the refusals, the trip key and the clock, with the Room that workers and the
// operator's actions reach them through. The program has one (TheRoomParts), every test
// fixture and fuzz target one of its own with a fixed clock, so that a new part is added
// here once.
#pragma once

#include <ctime>

#include "chat/message_ring.h"
#include "chat/participants.h"
#include "chat/refusals.h"
#include "chat/room.h"
#include "chat/templates.h"
#include "chat/trip_key.h"
#include "config/settings.h"
#include "eventlog/event_log.h"

struct RoomParts {
    explicit RoomParts(std::time_t (*clock)())
        : room{&settings, &log, &ring, &templates, clock, &participants, &refusals, &tripKeys} {}
    RoomParts(const RoomParts&) = delete;
    RoomParts& operator=(const RoomParts&) = delete;

    Settings settings;
    EventLog log{settings};
    MessageRing ring;
    TemplateStore templates;
    Participants participants;
    Refusals refusals;
    TripKeyStore tripKeys;
    Room room;
};

// The program's parts, on the system clock. Never destroyed, so that workers still
// running at exit can use them.
RoomParts& TheRoomParts();
