// Threads are reused because starting and ending one per connection cost most of the
// server's time (clone, and the stack handed back to the kernel at every thread exit).
// The Acceptor waits its turn for the run's accept mutex, then with poll() for a
// connection or the run's end, accepts, and lets the next worker take the turn. A
// connection accepted is always served. After a burst, spare workers that wait in vain
// end one by one, so an idle server is back to a single thread. Workers are detached;
// the process-wide server is never destroyed, so a worker still running at exit can
// finish with it, and a front end waits for them a bounded time (WaitForWorkers) before
// it leaves them to end with it.
#include "http/worker_pool.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <new>

#include "chat/room.h"
#include "config/settings.h"
#include "http/dispatch.h"
#include "http/error_reply.h"
#include "http/request_reader.h"
#include "platform/connection_accept.h"
#include "platform/connection_close.h"
#include "platform/error_text.h"
#include "platform/thread.h"

namespace {

// Room for the 8 KB receive buffer and the page renderer's 32 KB send buffer.
constexpr std::size_t kWorkerStackBytes = 256 * 1024;
constexpr int kResourcePauseMs = 10;
// How long a spare worker waits for a connection before it ends: after a burst the run
// shrinks back to the one thread an idle server holds.
constexpr int kSpareWorkerWaitMs = 100;
constexpr int kStopped = -1;  // Acceptor results that are not a connection
constexpr int kRetired = -2;

struct WorkerStart {
    Room* room;
    std::shared_ptr<ServerRun> run;  // the run the worker belongs to, for its life
};

// A connection whose request is not in when the listening socket is closed goes at
// once; one being answered is answered to the end.
void ServeConnection(Room& room, int connection, const char (&peer)[kAddressTextSize],
                     int dropUnread) {
    RequestBuffer buffer;
    Request request;
    std::memcpy(request.peerAddress, peer, sizeof request.peerAddress);
    // Read once: a restart may change the setting while this connection is read.
    const int timeout = room.settings->timeout.load();
    const StatusCode read = ReadRequest(connection, timeout, buffer, request, dropUnread);
    StatusCode status = read;
    if (status == 0) status = DispatchRequest(room, connection, request);
    if (status != 0 && status != kStoppedUnread) SendErrorReply(connection, status);
    CloseConnection(connection, dropUnread, ClientMaySendMore(buffer, request, read));
}

// Out of descriptors or memory: waits a little so that accepting does not spin, and
// says whether the run's end came in the meantime.
bool PauseWasWoken(int wakeUp) {
    pollfd alone{wakeUp, POLLIN, 0};
    return poll(&alone, 1, kResourcePauseMs) > 0;
}

bool OutOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// A worker's turn in the accept section: the next connection with its peer's address,
// kStopped once the run ends, or kRetired when a spare worker waited in vain.
// The accept comes first and the wait only when nobody is queued: under load a
// connection is nearly always waiting. The listening socket does not block, so a
// connection that vanishes before the accept cannot keep the turn (and the end) waiting.
int Acceptor(ServerRun& run, char (&peer)[kAddressTextSize]) {
    MutexLock turn(run.acceptLock);
    if (run.stopping.load()) return kStopped;  // the socket may be closed already
    const int wakeUp = run.endAccepting->fd;
    for (;;) {
        const int connection = AcceptConnection(run.listening, peer);
        if (connection >= 0) return connection;
        if (OutOfResources(errno)) {
            if (PauseWasWoken(wakeUp)) return kStopped;
            continue;
        }
        pollfd both[2] = {{wakeUp, POLLIN, 0}, {run.listening, POLLIN, 0}};
        const int ready = poll(both, 2, MayBeSpare(run) ? kSpareWorkerWaitMs : -1);
        if (ready == 0 && LeaveAsSpare(run)) return kRetired;
        if (ready < 0 && errno != EINTR && PauseWasWoken(wakeUp)) return kStopped;
        if (ready > 0 && both[0].revents != 0) return kStopped;
    }
}

void ConnectionWorker(void* arg);

// Starts a worker already counted: empty, or the failed step and the system's reason,
// when the worker is uncounted again, which only means fewer connections at once for now.
std::string StartWorker(Room& room, const std::shared_ptr<ServerRun>& run) {
    std::string reason;
    auto* start = new (std::nothrow) WorkerStart{&room, run};
    if (start == nullptr) {
        reason = SystemReason("the worker", ENOMEM);
    } else if (!StartDetachedThread(ConnectionWorker, start, kWorkerStackBytes)) {
        reason = SystemReason("pthread_create");
        delete start;
    }
    if (reason.empty()) return reason;
    MutexLock hold(run->workers->lock);
    CountEndedWhileIdle(*run);
    return reason;
}

void ConnectionWorker(void* arg) {
    auto* start = static_cast<WorkerStart*>(arg);
    Room& room = *start->room;
    ServerRun& run = *start->run;
    int connection;
    char peer[kAddressTextSize];
    for (;;) {
        connection = Acceptor(run, peer);
        if (connection < 0) break;
        bool another = false;
        {
            MutexLock hold(run.workers->lock);
            CountBusy(run);
            another = WantsAnotherWorker(run);
            if (another) CountStarted(run);
        }
        if (another) StartWorker(room, start->run);
        ServeConnection(room, connection, peer, run.dropUnread->fd);
        MutexLock hold(run.workers->lock);
        CountIdle(run);
        run.workers->changed.NotifyAll();
    }
    std::shared_ptr<ServerRun> keep = std::move(start->run);
    delete start;
    MutexLock hold(run.workers->lock);
    // The last use of the run's counts by this worker; `keep` may free the run after it.
    if (connection == kRetired) CountEndedOutOfIdle(run);
    else CountEndedWhileIdle(run);
}

}  // namespace

RunStart StartRun(Room& room, WorkerCounts& workers, int sessions, int listening,
                  const std::shared_ptr<const StopEvent>& dropUnread) {
    RunStart result;
    std::shared_ptr<const StopEvent> endAccepting = OpenStopEvent();
    if (endAccepting == nullptr) {
        result.reason = SystemReason("eventfd");
        return result;
    }
    result.run = CreateServerRun(workers, sessions, listening, endAccepting, dropUnread);
    if (result.run == nullptr) {
        result.reason = SystemReason("the run", ENOMEM);
        return result;
    }
    {
        MutexLock hold(result.run->workers->lock);
        CountStarted(*result.run);
    }
    result.reason = StartWorker(room, result.run);
    if (!result.reason.empty()) result.run.reset();
    return result;
}

void EndAccepting(ServerRun& run) {
    CountStopping(run);
    SignalStop(*run.endAccepting);
    MutexLock turn(run.acceptLock);
}
