// The rule both screen views keep when their screen falls behind the log (kestavord's
// terminal writer, the window's thread): what waits for the screen is bounded by
// kScreenBacklogBytes; a line that finds no room is left out and counted, and the next
// line that fits comes after one notice with that count. The log file is not affected.
// Called under the log lock, on any thread; never waits for the screen.
#pragma once

#include <cstddef>
#include <string>

inline constexpr std::size_t kScreenBacklogBytes = 256 * 1024;

// "(表示が追いつかず N 行を省略)", in UTF-8: the screen fell behind, N lines left out.
std::string DroppedLinesText(long count);

// Offers one line to a screen's hand-over. `queue(withNotice)` queues the line, after
// the notice for `dropped` lines when `withNotice`, both or neither, and says whether it
// did. `dropped` is the view's count of lines left out since the last notice.
template <typename Queue>
void OfferScreenLine(long& dropped, Queue&& queue) {
    dropped = queue(dropped > 0) ? 0 : dropped + 1;
}
