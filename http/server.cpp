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

#include "chat/moderation.h"
#include "chat/room.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "http/descriptor_budget.h"
#include "http/dispatch.h"
#include "http/error_reply.h"
#include "http/listen_address.h"
#include "http/request_reader.h"
#include "http/session_slots.h"
#include "http/start_checks.h"
#include "platform/address_text.h"
#include "platform/error_text.h"
#include "platform/format.h"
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
    Room* room;
    std::shared_ptr<SessionSlots> run;  // the run the worker belongs to, for its life
};

// The counts of a run and of its server's workers together. A stopping run's workers
// are no longer counted idle, so that WaitForWorkers waits for them to end.
void CountIdle(SessionSlots& run) REQUIRES(run.workers->lock) {
    if (run.stopping.load()) return;
    ++run.idle;
    ++run.workers->idle;
}

void CountBusy(SessionSlots& run) REQUIRES(run.workers->lock) {
    if (run.stopping.load()) return;
    --run.idle;
    --run.workers->idle;
}

void CountStarted(SessionSlots& run) REQUIRES(run.workers->lock) {
    ++run.workers->live;
    ++run.threads;
    CountIdle(run);  // a new worker goes straight to the accept section
}

// A worker that has left the idle count (CountBusy) and now ends.
void CountRetired(SessionSlots& run) REQUIRES(run.workers->lock) {
    --run.threads;
    --run.workers->live;
    // Under the lock: once it is released, a waiter may let the server go.
    run.workers->changed.NotifyAll();
}

void CountEnded(SessionSlots& run) REQUIRES(run.workers->lock) {
    CountBusy(run);
    CountRetired(run);
}

// Whether the worker in the accept section has company, busy or idle, so that it should
// look again from time to time whether it is spare. Only the last worker waits for ever.
bool MayBeSpare(SessionSlots& run) {
    MutexLock hold(run.workers->lock);
    return !run.stopping.load() && run.threads > 1;
}

// Leaves the idle count when another worker is idle too; under the lock, so the last
// idle worker never ends this way.
bool LeaveAsSpare(SessionSlots& run) {
    MutexLock hold(run.workers->lock);
    if (run.stopping.load() || run.idle <= 1) return false;
    CountBusy(run);
    return true;
}

// A connection whose request is not in when the run stops goes at once; one being
// answered is answered to the end.
void ServeConnection(Room& room, int connection, int stopEvent) {
    RequestBuffer buffer;
    Request request;
    // Read once: a restart may change the setting while this connection is read.
    const int timeout = room.settings->timeout.load();
    StatusCode status = ReadRequest(connection, timeout, buffer, request, stopEvent);
    if (status == 0) status = DispatchRequest(room, connection, request);
    if (status != 0 && status != kStoppedUnread) SendErrorReply(connection, status);
    CloseConnection(connection, stopEvent);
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
int Acceptor(SessionSlots& run) {
    MutexLock turn(run.acceptLock);
    if (run.stopping.load()) return kStopped;  // the descriptors may be closed already
    for (;;) {
        const int connection = accept4(run.listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) return connection;
        if (OutOfResources(errno)) {
            if (PauseWasWoken(run.wakeUp)) return kStopped;
            continue;
        }
        pollfd both[2] = {{run.wakeUp, POLLIN, 0}, {run.listening, POLLIN, 0}};
        const int ready = poll(both, 2, MayBeSpare(run) ? kSpareWorkerWaitMs : -1);
        if (ready == 0 && LeaveAsSpare(run)) return kRetired;
        if (ready < 0 && errno != EINTR && PauseWasWoken(run.wakeUp)) return kStopped;
        if (ready > 0 && both[0].revents != 0) return kStopped;
    }
}

void ConnectionWorker(void* arg);

// Starts a worker already counted; a thread that cannot be started is uncounted again,
// which only means fewer connections at once for now.
bool StartWorker(Room& room, const std::shared_ptr<SessionSlots>& run) {
    auto* start = new (std::nothrow) WorkerStart{&room, run};
    if (start != nullptr && StartDetachedThread(ConnectionWorker, start, kWorkerStackBytes)) {
        return true;
    }
    delete start;
    MutexLock hold(run->workers->lock);
    CountEnded(*run);
    return false;
}

void ConnectionWorker(void* arg) {
    auto* start = static_cast<WorkerStart*>(arg);
    Room& room = *start->room;
    SessionSlots& run = *start->run;
    int connection;
    for (;;) {
        connection = Acceptor(run);
        if (connection < 0) break;
        bool another = false;
        {
            MutexLock hold(run.workers->lock);
            CountBusy(run);
            another = WantsAnotherWorker(run);
            if (another) CountStarted(run);
        }
        if (another) StartWorker(room, start->run);
        ServeConnection(room, connection, run.wakeUp);
        MutexLock hold(run.workers->lock);
        CountIdle(run);
        run.workers->changed.NotifyAll();
    }
    std::shared_ptr<SessionSlots> keep = std::move(start->run);
    delete start;
    MutexLock hold(run.workers->lock);
    // The last use of the server's counts; `keep` may free the run after it.
    if (connection == kRetired) CountRetired(run);  // already out of the idle count
    else CountEnded(run);
}

bool StartFirstWorker(Room& room, const std::shared_ptr<SessionSlots>& run) {
    {
        MutexLock hold(run->workers->lock);
        CountStarted(*run);
    }
    return StartWorker(room, run);
}

void CloseDescriptor(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Ends the run's accepting: wakes the worker that waits for a connection and waits for
// it to leave the accept section, so that no worker can use the listening socket once it
// is closed; the wake-up also ends the waits of connections whose request is not in.
// Workers answering a request are not waited for. `listening` is the server's copy of
// the run's listening socket.
void EndRun(SessionSlots& run, int& listening) {
    {
        MutexLock hold(run.workers->lock);
        run.stopping = true;
        run.workers->idle -= run.idle;
        run.idle = 0;
    }
    const std::uint64_t one = 1;
    if (write(run.wakeUp, &one, sizeof one) < 0) {
        // Fails only on counter overflow, which needs a wake-up already pending.
    }
    MutexLock turn(run.acceptLock);
    CloseDescriptor(listening);
}

// The listening socket on `address` into `listening`; the reason when a call fails,
// with nothing left open, and empty when it listens. `text` names the address in the
// reason of a failed bind, when the operator gave one.
std::string OpenListeningSocket(const ListenAddress& address, const std::string& text,
                                int& listening) {
    // Created close-on-exec, like every descriptor of ours.
    listening = socket(address.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK,
                       IPPROTO_TCP);
    if (listening < 0) return SystemReason("socket");
    // SO_REUSEADDR: a Stop or Reset right after serving must bind the port again
    // although its closed connections sit in TIME_WAIT. Linux still refuses a port that
    // another socket listens on, so a busy port still fails the start.
    const int on = 1;
    setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const auto* any = reinterpret_cast<const sockaddr*>(&address.address);
    std::string reason;
    if (bind(listening, any, address.length) != 0) {
        reason = SystemReason(text.empty() ? "bind" : ("bind " + text).c_str());
    } else if (listen(listening, kBacklog) != 0) {
        reason = SystemReason("listen");
    }
    if (!reason.empty()) CloseDescriptor(listening);
    return reason;
}

// "TrustedProxy %s は IPv4 アドレスでも IPv6 アドレスでもありません: どのプロキシも信頼しません"
constexpr const char* kUntrustedProxyMessage =
    "TrustedProxy %s \x82\xCD IPv4 \x83\x41\x83h\x83\x8C\x83X\x82\xC5\x82\xE0 IPv6 "
    "\x83\x41\x83h\x83\x8C\x83X\x82\xC5\x82\xE0\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1: "
    "\x82\xC7\x82\xCC\x83v\x83\x8D\x83L\x83V\x82\xE0\x90M\x97\x8A\x82\xB5\x82\xDC\x82\xB9\x82\xF1";

// A TrustedProxy that names no address trusts nobody, as an empty one does; the start
// goes on, and the operator is told why the proxy's participants show as the proxy.
void SayWhenTheProxyIsNoAddress(EventLog& log, const Settings& settings) {
    const std::shared_ptr<const std::string> proxy = settings.trustedProxy.Get();
    char canonical[kAddressTextSize];
    if (proxy->empty() || CanonicalAddressText(proxy->c_str(), canonical)) return;
    LogEvent(log, LogKind::System, kUntrustedProxyMessage, {proxy->c_str()});
}

// Ends a start that failed at a step after the socket was opened: closes what it had
// opened (the server's descriptors), so that nothing listens on the port, and says why.
StartResult FailedStart(StartResult result, std::string reason, int& listening, int wakeUp) {
    CloseDescriptor(listening);
    CloseDescriptor(wakeUp);
    result.reason = std::move(reason);
    return result;
}

}  // namespace

Server& TheServer() {
    // Leaked on purpose: workers still running at exit may use it.
    static Server& server = *new Server(TheRoom());
    return server;
}

StartResult StartServer(Server& server) {
    StopServer(server);
    Settings& settings = *server.room->settings;
    StartResult result;
    result.port = ListeningPort(settings);
    const std::uint16_t port = result.port;
    int& listening = server.listening;
    const std::shared_ptr<const std::string> bindAddress = settings.bindAddress.Get();
    ListenAddress address;
    result.reason = CheckServerSettings(settings, port, address);
    if (!result.reason.empty()) return result;
    result.reason = OpenListeningSocket(address, *bindAddress, listening);
    if (!result.reason.empty()) return result;
    // Every reply of the run, page or error reply, ends once its client takes nothing
    // for the run's Timeout.
    const int unbounded = LimitSendWaits(listening, settings.timeout.load());
    if (unbounded != 0) {
        return FailedStart(result, SystemReason("SO_SNDTIMEO", unbounded), listening, -1);
    }
    const int wakeUp = eventfd(0, EFD_CLOEXEC);
    if (wakeUp < 0) return FailedStart(result, SystemReason("eventfd"), listening, wakeUp);
    const int session = settings.session.load();
    const std::string noRoom = SessionsBeyondDescriptors(session);
    if (!noRoom.empty()) return FailedStart(result, noRoom, listening, wakeUp);
    server.slots = CreateSessionSlots(server.workers, session, listening, wakeUp);
    if (server.slots == nullptr) {
        return FailedStart(result, SystemReason("the run", ENOMEM), listening, wakeUp);
    }
    if (!StartFirstWorker(*server.room, server.slots)) {
        const std::string reason = SystemReason("pthread_create");
        server.slots.reset();  // closes the wake-up, the run's now
        return FailedStart(result, reason, listening, -1);
    }
    server.running = true;
    result.running = true;

    EventLog& log = *server.room->log;
    LogEvent(log, LogKind::System, kStartedMessage);
    SayWhenTheProxyIsNoAddress(log, settings);
    LoadRefusals(*server.room);
    if (server.runningStateListener) server.runningStateListener(server.listenerContext, true);
    server.addressLine = AnnounceAddress(log, server.hostAddress, port, BoundUrlHost(address));
    return result;
}

std::uint16_t ListeningPort(const Settings& settings) {
    return static_cast<std::uint16_t>(static_cast<unsigned>(settings.port.load()) & 0xFFFFu);
}

void StopServer(Server& server) {
    WithdrawAddress(server.addressLine);
    if (server.slots != nullptr) EndRun(*server.slots, server.listening);
    server.slots.reset();
    if (server.running) {
        server.running = false;
        LogEvent(*server.room->log, LogKind::System, kStoppedMessage);
    }
    if (server.runningStateListener) server.runningStateListener(server.listenerContext, false);
}

void SetRunningStateListener(Server& server, void (*listener)(void*, bool), void* context) {
    server.runningStateListener = listener;
    server.listenerContext = context;
}

void WithdrawRunningStateListener(Server& server, void* context) {
    if (server.listenerContext == context) SetRunningStateListener(server, nullptr, nullptr);
}

bool WaitForWorkers(Server& server, int milliseconds) {
    WorkerCounts& workers = server.workers;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
    MutexLock hold(workers.lock);
    while (workers.live != workers.idle) {
        if (!workers.changed.WaitUntil(workers.lock, deadline)) return workers.live == workers.idle;
    }
    return true;
}
