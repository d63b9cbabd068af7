// The writer thread is detached and holds the queue by shared_ptr: a write() that never
// returns (a terminal held for ever) then keeps only that thread and its queue, and the
// process can still end. The descriptor stays the caller's; once the owner lets go, the
// thread writes nothing more than the line it is in the middle of.
#include "headless/terminal_writer.h"

#include <chrono>
#include <deque>
#include <string>

#include "platform/file_io.h"
#include "platform/thread.h"
#include "platform/thread_safety.h"

struct WriterQueue {
    struct Line {
        std::string bytes;
        std::size_t backlog;
        long standsFor;
    };

    int fd = -1;
    Mutex lock;
    ConditionVariable changed;
    std::deque<Line> lines GUARDED_BY(lock);
    std::size_t backlog GUARDED_BY(lock) = 0;  // what `lines` hold of the screen backlog
    long unwritten GUARDED_BY(lock) = 0;     // left out by writes, not yet taken
    bool writing GUARDED_BY(lock) = false;   // a line taken off the queue is being written
    bool closing GUARDED_BY(lock) = false;   // the owner has let go
};

namespace {

constexpr std::size_t kWriterStackBytes = 64 * 1024;

void WriterThread(void* arg) {
    auto* start = static_cast<std::shared_ptr<WriterQueue>*>(arg);
    std::shared_ptr<WriterQueue> queue = std::move(*start);
    delete start;
    bool torn = false;  // the last write left a line cut short on the screen
    queue->lock.Lock();
    for (;;) {
        while (!queue->closing && queue->lines.empty()) queue->changed.Wait(queue->lock);
        if (queue->closing) break;
        WriterQueue::Line line = std::move(queue->lines.front());
        queue->lines.pop_front();
        queue->backlog -= line.backlog;
        queue->writing = true;
        queue->lock.Unlock();
        // What follows a cut line starts a line of its own.
        try {
            if (torn) line.bytes.insert(line.bytes.begin(), '\n');
        } catch (...) {  // out of memory: written without the break
        }
        // A closed pipe, a full non-blocking one or an error ends the write: the line is
        // left out (and so are the next ones while that lasts).
        const std::size_t written = WriteAll(queue->fd, line.bytes.data(), line.bytes.size());
        const bool whole = written == line.bytes.size();
        if (whole) torn = false;
        if (!whole && written > 0) torn = true;
        queue->lock.Lock();
        if (!whole) queue->unwritten += line.standsFor;
        queue->writing = false;
        queue->changed.NotifyAll();
    }
    queue->lock.Unlock();
}

}  // namespace

TerminalWriter::~TerminalWriter() {
    if (queue == nullptr) return;
    MutexLock hold(queue->lock);
    queue->closing = true;
    queue->lines.clear();
    queue->changed.NotifyAll();
}

bool StartTerminalWriter(TerminalWriter& writer, int fd) {
    std::shared_ptr<WriterQueue> queue;
    std::shared_ptr<WriterQueue>* start = nullptr;
    try {
        queue = std::make_shared<WriterQueue>();
        start = new std::shared_ptr<WriterQueue>(queue);
    } catch (...) {  // out of memory
        return false;
    }
    queue->fd = fd;
    if (!StartDetachedThread(WriterThread, start, kWriterStackBytes)) {
        delete start;
        return false;
    }
    writer.queue = std::move(queue);
    return true;
}

bool QueueLines(TerminalWriter& writer, std::initializer_list<QueuedLine> lines) {
    if (writer.queue == nullptr) return false;
    WriterQueue& queue = *writer.queue;
    std::size_t backlog = 0;
    for (const QueuedLine& line : lines) backlog += line.backlog;
    MutexLock hold(queue.lock);
    if (!BacklogTakes(queue.backlog, backlog)) return false;
    std::size_t added = 0;
    try {
        for (const QueuedLine& line : lines) {
            queue.lines.push_back({std::string(line.bytes), line.backlog, line.standsFor});
            ++added;
        }
    } catch (...) {  // out of memory: dropped whole, like lines that find the queue full
        for (; added > 0; --added) queue.lines.pop_back();
        return false;
    }
    queue.backlog += backlog;
    queue.changed.NotifyAll();
    return true;
}

long TakeUnwrittenLines(TerminalWriter& writer) {
    if (writer.queue == nullptr) return 0;
    MutexLock hold(writer.queue->lock);
    const long unwritten = writer.queue->unwritten;
    writer.queue->unwritten = 0;
    return unwritten;
}

bool FlushTerminalWriter(TerminalWriter& writer, int milliseconds) {
    if (writer.queue == nullptr) return true;
    WriterQueue& queue = *writer.queue;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
    MutexLock hold(queue.lock);
    while (!queue.lines.empty() || queue.writing) {
        if (!queue.changed.WaitUntil(queue.lock, deadline)) return queue.lines.empty() && !queue.writing;
    }
    return true;
}
