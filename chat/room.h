// What a connection worker needs of the room: the settings, the event log, the ring,
// the templates, a clock, what the operator keeps of it (the participants seen and
// the refused addresses) and the trip key. The process-wide room wires the process-wide instances;
// tests wire their own and a fixed clock.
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
};

Room& TheRoom();
