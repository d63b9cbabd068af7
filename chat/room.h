// What a connection worker needs of the room: the settings, the event log, the ring,
// the templates, a clock, what the operator keeps of it (the participants seen and
// the refused addresses) and the trip key. RoomParts (chat/room_parts.h) owns what it
// points to: the program's on the system clock, each test's on a fixed one. `changed`,
// when set, hears of every change of the lines and participants (kestavord keeps the
// room for its next process with it).
#pragma once

#include <ctime>

struct Settings;
struct EventLog;
struct MessageRing;
class TemplateStore;
struct Participants;
struct Refusals;
class TripKeyStore;

struct Room {
    Settings* settings;
    EventLog* log;
    MessageRing* ring;
    TemplateStore* templates;
    std::time_t (*now)();  // time source for the time stamps
    Participants* participants;
    Refusals* refusals;
    TripKeyStore* tripKeys = nullptr;  // null: no trip key, names show no trip
    // Called on the thread that changed the room, right after the change and before any
    // reply tells of it, with no lock held. Set before any worker starts, then left.
    void (*changed)(Room& room) = nullptr;
};

// Tells `changed`, when it is set, that the lines or the participants changed.
void NoteRoomChanged(Room& room);

// The program's: TheRoomParts().room.
Room& TheRoom();
