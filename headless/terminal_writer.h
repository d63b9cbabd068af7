// Writes the terminal view's lines on a thread of its own, fed through a bounded queue,
// so that a screen nobody reads (a paused `less`, a terminal held with Ctrl-S, a full
// pipe) never holds up the event log. QueueLines is called under the log lock on any
// thread and never waits for the descriptor; the writer thread writes each line with one
// write() of its own, and counts a line that write did not take whole as left out.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "eventlog/screen_backlog.h"

struct WriterQueue;  // shared with the writer thread, which may outlive its owner

struct TerminalWriter {
    static constexpr std::size_t kQueueBytes = kScreenBacklogBytes;

    TerminalWriter() = default;
    TerminalWriter(const TerminalWriter&) = delete;
    TerminalWriter& operator=(const TerminalWriter&) = delete;
    ~TerminalWriter();  // ends the thread; lines still queued are not written

    std::shared_ptr<WriterQueue> queue;  // none until started
};

// Starts the writer thread for `fd`. False when it cannot be started; QueueLines then
// takes nothing.
bool StartTerminalWriter(TerminalWriter& writer, int fd);

// One line to queue, and how many of the log's lines are lost with it when the
// descriptor does not take it whole: 1 for a line, N for a notice of N left out.
struct QueuedLine {
    std::string_view bytes;
    long standsFor = 1;
};

// Queues the lines whole when they all fit in kQueueBytes beside what is queued, else
// none of them; true when queued. Each line later leaves in one write().
bool QueueLines(TerminalWriter& writer, std::initializer_list<QueuedLine> lines);

// The lines that writes have left out (failed, or taken only in part, as a full
// non-blocking pipe does) since the last call; the count starts again from zero.
long TakeUnwrittenLines(TerminalWriter& writer);

// Waits up to `milliseconds` until every queued line has been written; true when so.
bool FlushTerminalWriter(TerminalWriter& writer, int milliseconds);
