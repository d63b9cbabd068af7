#include "chat/turn_away.h"

#include <string>

#include "chat/moderation_texts.h"
#include "chat/refusals.h"
#include "chat/room.h"
#include "eventlog/event_log.h"

bool TurnAwayRefused(Room& room, const char* address, bool entering) {
    const RefusalCheck check = CheckRefusal(*room.refusals, address, room.now());
    if (!check.refused) return false;
    if (check.record) {
        const std::string rule = PrefixText(check.rule);
        LogEvent(*room.log, LogKind::System, entering ? kEntryTurnedAway : kPostTurnedAway,
                 {address, rule.c_str()});
    }
    return true;
}
