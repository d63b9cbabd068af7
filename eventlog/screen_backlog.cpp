#include "eventlog/screen_backlog.h"

std::string DroppedLinesText(long count) {
    return "(表示が追いつかず " + std::to_string(count) + " 行を省略)";
}
