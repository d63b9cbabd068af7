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
    int fd = -1;
    Mutex lock;
    ConditionVariable changed;
    std::deque<std::string> lines GUARDED_BY(lock);
    std::size_t bytes GUARDED_BY(lock) = 0;  // of `lines`
    bool writing GUARDED_BY(lock) = false;   // a line taken off the queue is being written
    bool closing GUARDED_BY(lock) = false;   // the owner has let go
};

namespace {

constexpr std::size_t kWriterStackBytes = 64 * 1024;

void WriterThread(void* arg) {
    auto* start = static_cast<std::shared_ptr<WriterQueue>*>(arg);
    std::shared_ptr<WriterQueue> queue = std::move(*start);
    delete start;
    queue->lock.Lock();
    for (;;) {
        while (!queue->closing && queue->lines.empty()) queue->changed.Wait(queue->lock);
        if (queue->closing) break;
        std::string line = std::move(queue->lines.front());
        queue->lines.pop_front();
        queue->bytes -= line.size();
        queue->writing = true;
        queue->lock.Unlock();
        // A closed pipe ends the write: the line is lost, the next ones too.
        WriteAll(queue->fd, line.data(), line.size());
        queue->lock.Lock();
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

bool QueueLines(TerminalWriter& writer, std::initializer_list<std::string_view> lines) {
    if (writer.queue == nullptr) return false;
    WriterQueue& queue = *writer.queue;
    std::size_t size = 0;
    for (std::string_view line : lines) size += line.size();
    MutexLock hold(queue.lock);
    if (size > TerminalWriter::kQueueBytes - queue.bytes) return false;
    std::size_t added = 0;
    try {
        for (std::string_view line : lines) {
            queue.lines.emplace_back(line);
            ++added;
        }
    } catch (...) {  // out of memory: dropped whole, like lines that find the queue full
        for (; added > 0; --added) queue.lines.pop_back();
        return false;
    }
    queue.bytes += size;
    queue.changed.NotifyAll();
    return true;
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
