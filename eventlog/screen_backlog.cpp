/*
 * Words the notice of left-out lines and keeps its count.
 */
#include "eventlog/screen_backlog.h"

#include "eventlog/event_log.h"

std::string DroppedLinesText(long count) {
    // "(表示が追いつかず " and " 行を省略)".
    return "(\x95\\\x8E\xA6\x82\xAA\x92\xC7\x82\xA2\x82\xC2\x82\xA9\x82\xB8 " +
           std::to_string(count) + " \x8D\x73\x82\xF0\x8F\xC8\x97\xAA)";
}

void CountOffered(long& dropped, bool queued, std::string_view cp932) {
    // A refused two-line message turns 3 into 5; a queued one restarts at 0.
    dropped = queued ? 0 : dropped + LinesOf(cp932);
}
