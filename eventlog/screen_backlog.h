// The rule both screen views keep when their screen falls behind the log (kestavord's
// terminal writer, the window's thread). What waits for the screen is bounded by
// kScreenBacklogBytes, counted in one unit whatever each view converts the messages to:
// the code page 932 bytes of each message as the log gives it, and one for its closing
// break. A message that finds no room is left out and its lines counted (as LinesOf
// counts them); the next message that fits comes after one notice with that count. The
// log file is not affected. Called under the log lock, on any thread; never waits for
// the screen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t kScreenBacklogBytes = 256 * 1024;

// What a message (or a notice) of `cp932` holds of the bound.
inline std::size_t BacklogBytesOf(std::string_view cp932) { return cp932.size() + 1; }

// "(表示が追いつかず N 行を省略)" in code page 932, as every message the views get: the
// screen fell behind, N lines left out.
std::string DroppedLinesText(long count);

// For each message a view offers its screen, with `dropped` its count of lines left out
// since the last notice (under the view's own lock): when NoticeDue, the notice and the
// message go together, both or neither, if BacklogTakes them beside the `held` bytes;
// then CountOffered says whether they went.
inline bool NoticeDue(long dropped) { return dropped > 0; }
inline bool BacklogTakes(std::size_t held, std::size_t adding) {
    return held <= kScreenBacklogBytes && adding <= kScreenBacklogBytes - held;
}
void CountOffered(long& dropped, bool queued, std::string_view cp932);
