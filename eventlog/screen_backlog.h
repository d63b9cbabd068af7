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

// For each line a view offers its screen, with `dropped` its count of lines left out
// since the last notice (under the view's own lock): when NoticeDue, the notice and the
// line go together, both or neither; then CountOffered says whether they went.
inline bool NoticeDue(long dropped) { return dropped > 0; }
inline void CountOffered(long& dropped, bool queued) { dropped = queued ? 0 : dropped + 1; }
