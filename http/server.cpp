// The server run on Linux. The acceptor waits with poll() on the listening socket and
// an eventfd, and for a slot on a condition variable, so a stop ends either wait at
// once; a connection it has accepted is always handed to a worker or closed. Workers
// are detached; the process-wide server is never destroyed, so a worker still running
// at exit can finish with it, and a front end waits for them a bounded time
// (WaitForWorkers) before it leaves them to end with the process.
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
#include <system_error>

#include "chat/room.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "http/dispatch.h"
#include "http/error_reply.h"
#include "http/host_address.h"
#include "http/request_reader.h"
#include "http/session_slots.h"
#include "platform/socket_io.h"
#include "platform/thread.h"

namespace {

// Room for the 8 KB receive buffer and the page renderer's 32 KB send buffer.
constexpr std::size_t kWorkerStackBytes = 256 * 1024;
constexpr int kBacklog = 5;
constexpr int kResourcePauseMs = 10;

// "サーバー起動"
constexpr const char* kStartedMessage = "\x83T\x81[\x83o\x81[\x8BN\x93\xAE";
// "サーバー停止"
constexpr const char* kStoppedMessage = "\x83T\x81[\x83o\x81[\x92\xE2\x8E~";

struct WorkerJob {
    Server* server;
    std::shared_ptr<SessionSlots> slots;  // the run the slot was taken from
    int connection;
};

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

void WorkerEnded(Server& server) {
    std::lock_guard<std::mutex> hold(server.workersLock);
    --server.liveWorkers;
    // Under the lock: once it is released, a waiter may let the server go.
    server.workersDone.notify_all();
}

void ConnectionWorker(void* arg) {
    auto* job = static_cast<WorkerJob*>(arg);
    Server& server = *job->server;
    ServeConnection(*server.room, job->connection);
    GiveSlotBack(*job->slots);
    delete job;
    WorkerEnded(server);
}

void StartWorker(Server& server, const std::shared_ptr<SessionSlots>& slots, int connection) {
    {
        std::lock_guard<std::mutex> hold(server.workersLock);
        ++server.liveWorkers;
    }
    auto* job = new (std::nothrow) WorkerJob{&server, slots, connection};
    if (job != nullptr && StartDetachedThread(ConnectionWorker, job, kWorkerStackBytes)) return;
    // No thread for it: the browser gets a closed connection and the slot is free again.
    delete job;
    ShutdownAndClose(connection);
    GiveSlotBack(*slots);
    WorkerEnded(server);
}

// Waits for a connection; false when the stop's wake-up came first.
bool WaitForConnection(int listening, int wakeUp) {
    for (;;) {
        pollfd both[2] = {{wakeUp, POLLIN, 0}, {listening, POLLIN, 0}};
        const int ready = poll(both, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            pollfd alone{wakeUp, POLLIN, 0};
            if (poll(&alone, 1, kResourcePauseMs) > 0) return false;
            continue;
        }
        if (both[0].revents != 0) return false;
        if (both[1].revents != 0) return true;
    }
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

void Acceptor(Server* server, std::shared_ptr<SessionSlots> slots, int listening, int wakeUp) {
    while (TakeSlot(*slots)) {
        if (!WaitForConnection(listening, wakeUp)) {
            GiveSlotBack(*slots);
            return;
        }
        const int connection = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            const int error = errno;
            GiveSlotBack(*slots);
            if (OutOfResources(error) && PauseWasWoken(wakeUp)) return;
            continue;
        }
        StartWorker(*server, slots, connection);
    }
}

bool StartAcceptor(Server& server) {
    server.wakeUp = eventfd(0, EFD_CLOEXEC);
    if (server.wakeUp < 0) return false;
    try {
        server.acceptor =
            std::thread(Acceptor, &server, server.slots, server.listening, server.wakeUp);
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    server.acceptorRunning = true;
    return true;
}

void EndAcceptor(Server& server) {
    const std::uint64_t one = 1;
    if (write(server.wakeUp, &one, sizeof one) < 0) {
        // An eventfd write fails only on counter overflow; the slot wait is ended below.
    }
    InterruptSlotWait(*server.slots);
    try {
        server.acceptor.join();
    } catch (const std::system_error&) {
        server.acceptor.detach();
    }
    server.acceptorRunning = false;
}

void Report(Server& server, bool running) {
    if (server.runningStateListener != nullptr) {
        server.runningStateListener(server.listenerContext, running);
    }
}

bool OpenListeningSocket(Server& server, std::uint16_t port) {
    // Created close-on-exec, like every descriptor of ours.
    server.listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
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
    if (!StartAcceptor(server)) return false;

    EventLog& log = *server.room->log;
    LogEvent(log, LogKind::System, kStartedMessage);
    Report(server, true);
    const std::string host = HostAddress();
    if (port == 80) {
        LogEvent(log, LogKind::System, "http://%s/", {host.c_str()});
    } else {
        LogEvent(log, LogKind::System, "http://%s:%d/", {host.c_str(), static_cast<int>(port)});
    }
    return true;
}

void StopServer(Server& server) {
    if (server.acceptorRunning) {
        EndAcceptor(server);
        LogEvent(*server.room->log, LogKind::System, kStoppedMessage);
    }
    if (server.listening >= 0) {
        close(server.listening);
        server.listening = -1;
    }
    if (server.wakeUp >= 0) {
        close(server.wakeUp);
        server.wakeUp = -1;
    }
    server.slots.reset();
    Report(server, false);
}

void SetRunningStateListener(Server& server, void (*listener)(void*, bool), void* context) {
    server.runningStateListener = listener;
    server.listenerContext = context;
}

bool WaitForWorkers(Server& server, int milliseconds) {
    std::unique_lock<std::mutex> hold(server.workersLock);
    const std::chrono::milliseconds limit(milliseconds < 0 ? 0 : milliseconds);
    return server.workersDone.wait_for(hold, limit, [&] { return server.liveWorkers == 0; });
}
