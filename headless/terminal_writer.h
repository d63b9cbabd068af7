// Writes the terminal view's lines on a thread of its own, fed through a bounded queue,
// so that a screen nobody reads (a paused `less`, a terminal held with Ctrl-S, a full
// pipe) never holds up the event log. QueueLines is called under the log lock on any
// thread and never waits for the descriptor; the writer thread alone writes, one line
// after the other, each to its end (again after a short write), so lines never mix; a
// line the descriptor stops taking part-way (an error, a full non-blocking pipe) is
// counted as left out.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "eventlog/screen_backlog.h"

struct WriterQueue;  // shared with the writer thread, which may outlive its owner

struct TerminalWriter {
    TerminalWriter() = default;
    TerminalWriter(const TerminalWriter&) = delete;
    TerminalWriter& operator=(const TerminalWriter&) = delete;
    ~TerminalWriter();  // ends the thread; lines still queued are not written

    std::shared_ptr<WriterQueue> queue;  // none until started
};

// Starts the writer thread for `fd`. False when it cannot be started; QueueLines then
// takes nothing.
bool StartTerminalWriter(TerminalWriter& writer, int fd);

// One line to queue: its bytes for the descriptor; what it holds of the screen backlog
// (BacklogBytesOf the message it shows); and how many of the log's lines are lost with
// it when the descriptor does not take it whole: the message's lines, or N for a notice
// of N left out.
struct QueuedLine {
    std::string_view bytes;
    std::size_t backlog;
    long standsFor;
};

// Queues the lines whole when the backlog takes them all beside what is queued, else
// none of them; true when queued.
bool QueueLines(TerminalWriter& writer, std::initializer_list<QueuedLine> lines);

// The lines that writes have left out (failed, or taken only in part, as a full
// non-blocking pipe does) since the last call; the count starts again from zero.
long TakeUnwrittenLines(TerminalWriter& writer);

// Waits up to `milliseconds` until every queued line has been written; true when so.
bool FlushTerminalWriter(TerminalWriter& writer, int milliseconds);
