// The writer thread is detached and holds the queue by shared_ptr: a write() that never
// returns (a terminal held for ever) then keeps only that thread and its queue, and the
// process can still end. The descriptor stays the caller's; once the owner lets go, the
// thread writes nothing more than the line it is in the middle of.
#include "headless/terminal_writer.h"

#include <errno.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "platform/thread.h"

struct WriterQueue {
    int fd = -1;
    std::mutex lock;
    std::condition_variable changed;
    // Under `lock`.
    std::deque<std::string> lines;
    std::size_t bytes = 0;  // of `lines`
    bool writing = false;   // a line taken off the queue is being written
    bool closing = false;   // the owner has let go
};

namespace {

constexpr std::size_t kWriterStackBytes = 64 * 1024;

void WriteWhole(int fd, const std::string& line) {
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = write(fd, line.data() + sent, line.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a closed pipe: the line is lost, the next ones too
        sent += static_cast<std::size_t>(n);
    }
}

void WriterThread(void* arg) {
    auto* start = static_cast<std::shared_ptr<WriterQueue>*>(arg);
    std::shared_ptr<WriterQueue> queue = std::move(*start);
    delete start;
    std::unique_lock<std::mutex> hold(queue->lock);
    for (;;) {
        queue->changed.wait(hold, [&] { return queue->closing || !queue->lines.empty(); });
        if (queue->closing) return;
        std::string line = std::move(queue->lines.front());
        queue->lines.pop_front();
        queue->bytes -= line.size();
        queue->writing = true;
        hold.unlock();
        WriteWhole(queue->fd, line);
        hold.lock();
        queue->writing = false;
        queue->changed.notify_all();
    }
}

}  // namespace

TerminalWriter::~TerminalWriter() {
    if (queue == nullptr) return;
    std::lock_guard<std::mutex> hold(queue->lock);
    queue->closing = true;
    queue->lines.clear();
    queue->changed.notify_all();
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
    std::lock_guard<std::mutex> hold(queue.lock);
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
    queue.changed.notify_all();
    return true;
}

bool FlushTerminalWriter(TerminalWriter& writer, int milliseconds) {
    if (writer.queue == nullptr) return true;
    WriterQueue& queue = *writer.queue;
    std::unique_lock<std::mutex> hold(queue.lock);
    const std::chrono::milliseconds limit(milliseconds < 0 ? 0 : milliseconds);
    return queue.changed.wait_for(hold, limit,
                                  [&] { return queue.lines.empty() && !queue.writing; });
}
