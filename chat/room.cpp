#include "chat/room.h"

#include "chat/message_ring.h"
#include "chat/templates.h"
#include "config/settings.h"
#include "eventlog/event_log.h"

static std::time_t SystemClock() { return std::time(nullptr); }

Room& TheRoom() {
    static Room room{&TheSettings(), &TheEventLog(), &TheMessageRing(), &TheTemplateStore(),
                     &SystemClock};
    return room;
}
