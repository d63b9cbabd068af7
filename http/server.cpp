// The server run on Linux, as a leader/follower pool. Threads are reused because starting
// and ending one per connection cost most of the server's time (clone, and the stack
// handed back to the kernel at every thread exit). Each worker loops: its Acceptor part
// waits its turn for the run's accept mutex, then with poll() for a connection or the
// stop's eventfd, accepts, and lets the next worker take the turn; the worker then serves
// the connection as a ConnectionWorker and comes back. A connection accepted is always
// served. After a burst, spare workers that wait in vain end one by one, so an idle
// server is back to a single thread. Workers are detached; the process-wide server is
// never destroyed, so a worker still running at exit can finish with it, and a front end
// waits for them a bounded time (WaitForWorkers) before it leaves them to end with it.
#include "http/server.h"

#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <new>
#include <string>

#include "chat/room.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "http/dispatch.h"
#include "http/error_reply.h"
#include "http/request_reader.h"
#include "http/session_slots.h"
#include "platform/socket_io.h"
#include "platform/thread.h"

namespace {

// Room for the 8 KB receive buffer and the page renderer's 32 KB send buffer.
constexpr std::size_t kWorkerStackBytes = 256 * 1024;
// The system's largest queue (capped by net.core.somaxconn): with a short one, a burst of
// browsers beyond `session` loses handshakes, and each waits a second or more to retry.
constexpr int kBacklog = SOMAXCONN;
constexpr int kResourcePauseMs = 10;
// How long a spare worker waits for a connection before it ends: after a burst the run
// shrinks back to the one thread an idle server holds.
constexpr int kSpareWorkerWaitMs = 100;
constexpr int kStopped = -1;  // Acceptor results that are not a connection
constexpr int kRetired = -2;

// "サーバー起動"
constexpr const char* kStartedMessage = "\x83T\x81[\x83o\x81[\x8BN\x93\xAE";
// "サーバー停止"
constexpr const char* kStoppedMessage = "\x83T\x81[\x83o\x81[\x92\xE2\x8E~";

struct WorkerStart {
    Server* server;
    std::shared_ptr<SessionSlots> run;  // the run the worker belongs to, for its life
};

// The counts, always under server.workersLock. A stopping run's workers are no longer
// counted idle, so that WaitForWorkers waits for them to end.
void CountIdle(Server& server, SessionSlots& run) {
    if (run.stopping.load()) return;
    ++run.idle;
    ++server.idleWorkers;
}

void CountBusy(Server& server, SessionSlots& run) {
    if (run.stopping.load()) return;
    --run.idle;
    --server.idleWorkers;
}

void CountStarted(Server& server, SessionSlots& run) {
    ++server.liveWorkers;
    ++run.threads;
    CountIdle(server, run);  // a new worker goes straight to the accept section
}

// A worker that has left the idle count (CountBusy) and now ends.
void CountRetired(Server& server, SessionSlots& run) {
    --run.threads;
    --server.liveWorkers;
    // Under the lock: once it is released, a waiter may let the server go.
    server.workersDone.notify_all();
}

void CountEnded(Server& server, SessionSlots& run) {
    CountBusy(server, run);
    CountRetired(server, run);
}

// Whether the worker in the accept section has company, busy or idle, so that it should
// look again from time to time whether it is spare. Only the last worker waits for ever.
bool MayBeSpare(Server& server, SessionSlots& run) {
    std::lock_guard<std::mutex> hold(server.workersLock);
    return !run.stopping.load() && run.threads > 1;
}

// Leaves the idle count when another worker is idle too; under the lock, so the last
// idle worker never ends this way.
bool LeaveAsSpare(Server& server, SessionSlots& run) {
    std::lock_guard<std::mutex> hold(server.workersLock);
    if (run.stopping.load() || run.idle <= 1) return false;
    CountBusy(server, run);
    return true;
}

void ServeConnection(Room& room, int connection) {
    RequestBuffer buffer;
    Request request;
    // Read once: a restart may change the setting while this connection is read.
    const int timeout = room.settings->timeout.load();
    StatusCode status = ReadRequest(connection, timeout, buffer, request);
    if (status == 0) status = DispatchRequest(room, connection, request);
    if (status != 0) SendErrorReply(connection, status);
    ShutdownAndClose(connection);
}

// Out of descriptors or memory: waits a little so that accepting does not spin, and
// says whether the stop's wake-up came in the meantime.
bool PauseWasWoken(int wakeUp) {
    pollfd alone{wakeUp, POLLIN, 0};
    return poll(&alone, 1, kResourcePauseMs) > 0;
}

bool OutOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// A worker's turn in the accept section: the next connection, kStopped once the run
// stops, or kRetired when a spare worker waited in vain.
// The accept comes first and the wait only when nobody is queued: under load a
// connection is nearly always waiting. The listening socket does not block, so a
// connection that vanishes before the accept cannot keep the turn (and the stop) waiting.
int Acceptor(Server& server, SessionSlots& run) {
    std::lock_guard<std::mutex> turn(run.acceptLock);
    if (run.stopping.load()) return kStopped;  // the descriptors may be closed already
    for (;;) {
        const int connection = accept4(run.listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) return connection;
        if (OutOfResources(errno)) {
            if (PauseWasWoken(run.wakeUp)) return kStopped;
            continue;
        }
        pollfd both[2] = {{run.wakeUp, POLLIN, 0}, {run.listening, POLLIN, 0}};
        const int ready = poll(both, 2, MayBeSpare(server, run) ? kSpareWorkerWaitMs : -1);
        if (ready == 0 && LeaveAsSpare(server, run)) return kRetired;
        if (ready < 0 && errno != EINTR && PauseWasWoken(run.wakeUp)) return kStopped;
        if (ready > 0 && both[0].revents != 0) return kStopped;
    }
}

void ConnectionWorker(void* arg);

// Starts a worker already counted; a thread that cannot be started is uncounted again,
// which only means fewer connections at once for now.
bool StartWorker(Server& server, const std::shared_ptr<SessionSlots>& run) {
    auto* start = new (std::nothrow) WorkerStart{&server, run};
    if (start != nullptr && StartDetachedThread(ConnectionWorker, start, kWorkerStackBytes)) {
        return true;
    }
    delete start;
    std::lock_guard<std::mutex> hold(server.workersLock);
    CountEnded(server, *run);
    return false;
}

void ConnectionWorker(void* arg) {
    auto* start = static_cast<WorkerStart*>(arg);
    Server& server = *start->server;
    SessionSlots& run = *start->run;
    int connection;
    for (;;) {
        connection = Acceptor(server, run);
        if (connection < 0) break;
        bool another = false;
        {
            std::lock_guard<std::mutex> hold(server.workersLock);
            CountBusy(server, run);
            another = WantsAnotherWorker(run);
            if (another) CountStarted(server, run);
        }
        if (another) StartWorker(server, start->run);
        ServeConnection(*server.room, connection);
        std::lock_guard<std::mutex> hold(server.workersLock);
        CountIdle(server, run);
        server.workersDone.notify_all();
    }
    std::shared_ptr<SessionSlots> keep = std::move(start->run);
    delete start;
    std::lock_guard<std::mutex> hold(server.workersLock);
    // The last use of `server`; `keep` may free the run after it.
    if (connection == kRetired) CountRetired(server, run);  // already out of the idle count
    else CountEnded(server, run);
}

bool StartFirstWorker(Server& server) {
    server.wakeUp = eventfd(0, EFD_CLOEXEC);
    if (server.wakeUp < 0) return false;
    SessionSlots& run = *server.slots;
    run.listening = server.listening;
    run.wakeUp = server.wakeUp;
    {
        std::lock_guard<std::mutex> hold(server.workersLock);
        CountStarted(server, run);
    }
    return StartWorker(server, server.slots);
}

void CloseDescriptors(Server& server) {
    if (server.listening >= 0) {
        close(server.listening);
        server.listening = -1;
    }
    if (server.wakeUp >= 0) {
        close(server.wakeUp);
        server.wakeUp = -1;
    }
}

// Ends the run's accepting: wakes the worker that waits for a connection and waits for
// it to leave the accept section, so that no worker can use the descriptors once they
// are closed. Busy workers are not waited for.
void EndRun(Server& server, SessionSlots& run) {
    {
        std::lock_guard<std::mutex> hold(server.workersLock);
        run.stopping = true;
        server.idleWorkers -= run.idle;
        run.idle = 0;
    }
    if (server.wakeUp >= 0) {
        const std::uint64_t one = 1;
        if (write(server.wakeUp, &one, sizeof one) < 0) {
            // Fails only on counter overflow, which needs a wake-up already pending.
        }
    }
    std::lock_guard<std::mutex> turn(run.acceptLock);
    CloseDescriptors(server);
}

void Report(Server& server, bool running) {
    if (server.runningStateListener != nullptr) {
        server.runningStateListener(server.listenerContext, running);
    }
}

bool OpenListeningSocket(Server& server, std::uint16_t port) {
    // Created close-on-exec, like every descriptor of ours.
    server.listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (server.listening < 0) return false;
    // The one option we set: a Stop or Reset right after serving must bind the port again
    // although its closed connections sit in TIME_WAIT. Linux still refuses a port that
    // another socket listens on, so a busy port still fails the start.
    const int on = 1;
    setsockopt(server.listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    const auto* any = reinterpret_cast<const sockaddr*>(&address);
    if (bind(server.listening, any, sizeof address) != 0) return false;
    return listen(server.listening, kBacklog) == 0;
}

}  // namespace

Server& TheServer() {
    static Server* const server = new Server(TheRoom());
    return *server;
}

bool StartServer(Server& server) {
    StopServer(server);
    Settings& settings = *server.room->settings;
    LoadServerSettings(settings);
    const auto port =
        static_cast<std::uint16_t>(static_cast<unsigned>(settings.port.load()) & 0xFFFFu);
    if (!OpenListeningSocket(server, port)) return false;
    server.slots = CreateSessionSlots(settings.session.load());
    if (server.slots == nullptr) return false;
    if (!StartFirstWorker(server)) return false;
    server.running = true;

    EventLog& log = *server.room->log;
    LogEvent(log, LogKind::System, kStartedMessage);
    Report(server, true);
    server.addressLine = AnnounceAddress(log, server.hostAddress, port);
    return true;
}

void StopServer(Server& server) {
    WithdrawAddress(server.addressLine);
    if (server.slots != nullptr) EndRun(server, *server.slots);
    CloseDescriptors(server);  // a failed start's, which had no run
    server.slots.reset();
    if (server.running) {
        server.running = false;
        LogEvent(*server.room->log, LogKind::System, kStoppedMessage);
    }
    Report(server, false);
}

void SetRunningStateListener(Server& server, void (*listener)(void*, bool), void* context) {
    server.runningStateListener = listener;
    server.listenerContext = context;
}

bool WaitForWorkers(Server& server, int milliseconds) {
    std::unique_lock<std::mutex> hold(server.workersLock);
    const std::chrono::milliseconds limit(milliseconds < 0 ? 0 : milliseconds);
    return server.workersDone.wait_for(
        hold, limit, [&] { return server.liveWorkers == server.idleWorkers; });
}
