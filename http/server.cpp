// The server's start and stop, as the steps of a recipe: the checks (start_checks), the
// listening socket (listening_socket), the run and its workers (worker_pool), the lines
// that tell the operator. Control thread, like the commands that call them.
#include "http/server.h"

#include <chrono>

#include "chat/moderation.h"
#include "chat/room.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "http/start_checks.h"
#include "http/worker_pool.h"
#include "platform/error_text.h"
#include "platform/socket_io.h"

namespace {

// "サーバー起動"
constexpr const char* kStartedMessage = "\x83T\x81[\x83o\x81[\x8BN\x93\xAE";
// "サーバー停止"
constexpr const char* kStoppedMessage = "\x83T\x81[\x83o\x81[\x92\xE2\x8E~";

// No worker serves, and no run is left but the current one (`current`: 1, or 0 if none).
bool Settled(WorkerCounts& workers, int current) REQUIRES(workers.lock) {
    return workers.live == workers.idle && workers.runs == current;
}

}  // namespace

Server& TheServer() {
    // Leaked on purpose: workers still running at exit may use it.
    static Server& server = *new Server(TheRoom());
    return server;
}

StartResult StartServer(Server& server) {
    AssertControlThread();
    StopAccepting(server);
    Settings& settings = *server.room->settings;
    StartResult result;
    result.port = ListeningPort(settings);
    ListenAddress address;
    result.reason = CheckServerSettings(settings, result.port, address);
    if (result.reason.empty()) {
        result.reason = ListenOn(server.listening, address, *settings.bindAddress.Get());
    }
    if (result.reason.empty()) {
        // Every reply of the run, page or error reply, ends once its client takes nothing
        // for the run's Timeout.
        const int unbounded = LimitSendWaits(server.listening.fd, settings.timeout.load());
        if (unbounded != 0) result.reason = SystemReason("SO_SNDTIMEO", unbounded);
    }
    if (result.reason.empty()) {
        RunStart started = StartRun(*server.room, server.workers, settings.session.load(),
                                    server.listening.fd, server.listening.dropUnread);
        server.run = std::move(started.run);
        result.reason = std::move(started.reason);
    }
    if (!result.reason.empty()) {
        CloseListeningSocket(server.listening);
        return result;
    }
    result.port = server.listening.port;
    result.running = server.running = true;

    EventLog& log = *server.room->log;
    LogEvent(log, LogKind::System, kStartedMessage);
    SayWhenTheProxyTrustsNobody(log, settings);
    LoadRefusals(*server.room);
    if (server.runningStateListener) server.runningStateListener(server.listenerContext, true);
    server.addressLine =
        AnnounceAddress(log, server.hostAddress, result.port, BoundUrlHost(address));
    return result;
}

void StopAccepting(Server& server) {
    AssertControlThread();
    WithdrawAddress(server.addressLine);
    if (server.run != nullptr) EndAccepting(*server.run);
    server.run.reset();
    if (server.running) {
        server.running = false;
        LogEvent(*server.room->log, LogKind::System, kStoppedMessage);
    }
    if (server.runningStateListener) server.runningStateListener(server.listenerContext, false);
}

void StopServer(Server& server) {
    AssertControlThread();
    StopAccepting(server);
    CloseListeningSocket(server.listening);
}

std::uint16_t ListeningPort(const Settings& settings) {
    return static_cast<std::uint16_t>(static_cast<unsigned>(settings.port.load()) & 0xFFFFu);
}

std::uint16_t ServedPort(const Server& server) {
    AssertControlThread();
    return server.running ? server.listening.port : 0;
}

void SetRunningStateListener(Server& server, void (*listener)(void*, bool), void* context) {
    AssertControlThread();
    server.runningStateListener = listener;
    server.listenerContext = context;
}

void WithdrawRunningStateListener(Server& server, void* context) {
    AssertControlThread();
    if (server.listenerContext == context) SetRunningStateListener(server, nullptr, nullptr);
}

bool HasRunningStateListener(const Server& server) {
    AssertControlThread();
    return server.runningStateListener != nullptr;
}

bool WaitForWorkers(Server& server, int milliseconds) {
    AssertControlThread();
    WorkerCounts& workers = server.workers;
    const int current = server.run != nullptr ? 1 : 0;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
    MutexLock hold(workers.lock);
    while (!Settled(workers, current)) {
        if (!workers.changed.WaitUntil(workers.lock, deadline)) return Settled(workers, current);
    }
    return true;
}

ServerCounts ReadServerCounts(Server& server) {
    MutexLock hold(server.workers.lock);
    return {server.workers.live, server.workers.idle, server.workers.runs};
}
