// What a connection worker needs of the room: the settings, the event log, the ring,
// the templates, a clock, and what the operator keeps of it (the participants seen and
// the refused addresses). RoomParts (chat/room_parts.h) owns what it points to: the
// program's on the system clock, each test's on a fixed one.
#pragma once

#include <ctime>

struct Settings;
struct EventLog;
struct MessageRing;
class TemplateStore;
struct Participants;
struct Refusals;

struct Room {
    Settings* settings;
    EventLog* log;
    MessageRing* ring;
    TemplateStore* templates;
    std::time_t (*now)();  // time source for the time stamps
    Participants* participants;
    Refusals* refusals;
};

// The program's: TheRoomParts().room.
Room& TheRoom();
