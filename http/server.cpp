// The server's start and stop, as the steps of a recipe: the checks (start_checks,
// descriptor_budget), the listening socket (listening_socket), the run and its workers
// (worker_pool), the lines that tell the operator. Control thread, like the commands that
// call them.
#include "http/server.h"

#include <errno.h>

#include <chrono>
#include <utility>

#include "chat/room.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "http/descriptor_budget.h"
#include "http/start_checks.h"
#include "http/worker_pool.h"
#include "platform/error_text.h"
#include "platform/send_bound.h"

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

namespace {

// The descriptors that runs hold now, the run in force and stopped runs still finishing:
// a connection for each worker that is not idle (or is ending), a stop event for each run.
long long DescriptorsOfRuns(Server& server) {
    const ServerCounts counts = ReadServerCounts(server);
    return counts.liveWorkers - counts.idleWorkers + counts.runs;
}

// A bind refused only because the socket in force holds the port (a reset from
// 127.0.0.1 to 0.0.0.0 on one port, say).
bool HeldByTheSocketInForce(const ListeningSocket& inForce, std::uint16_t port, int bindError) {
    return bindError == EADDRINUSE && inForce.fd >= 0 && inForce.port == port;
}

}  // namespace

StartPlan PlanStart(Server& server, const ServerSettings& values) {
    AssertControlThread();
    StartPlan plan;
    StartResult& result = plan.result;
    result.port = ListeningPort(values.port);
    plan.addressText = values.bindAddress;
    plan.session = values.session;
    result.reason = CheckServerSettings(values, result.port, plan.address);
    if (!result.reason.empty()) return plan;
    if (!ListensOn(server.listening, plan.address)) {
        int bindError = 0;
        result.reason = ListenOn(plan.opened, plan.address, plan.addressText, &bindError);
        if (HeldByTheSocketInForce(server.listening, result.port, bindError)) {
            result.reason.clear();
            plan.openAfterStop = true;
        }
    }
    // Counted with the new socket open.
    if (result.reason.empty()) {
        result.reason = SessionsBeyondDescriptors(plan.session, DescriptorsOfRuns(server));
    }
    if (!result.reason.empty()) CloseListeningSocket(plan.opened);
    return plan;
}

bool TakeListening(Server& server, StartPlan& plan) {
    AssertControlThread();
    if (plan.openAfterStop) {
        const ListenAddress earlier = server.listening.address;
        CloseListeningSocket(server.listening);
        plan.result.reason = ListenOn(server.listening, plan.address, plan.addressText);
        if (plan.result.reason.empty()) return true;
        // The earlier port is free again now: the values in force listen there.
        if (ListenOn(server.listening, earlier, "").empty()) plan.address = earlier;
        return false;
    }
    if (plan.opened.fd >= 0) {
        CloseListeningSocket(server.listening);
        server.listening = std::exchange(plan.opened, ListeningSocket{});
    }
    return true;
}

StartResult OpenGate(Server& server, StartPlan& plan) {
    AssertControlThread();
    Settings& settings = *server.room->settings;
    StartResult result;
    result.port = ListeningPort(settings);
    if (server.listening.fd < 0) result.reason = plan.result.reason;
    if (result.reason.empty()) {
        // Every reply of the run, page or error reply, ends once its client takes nothing
        // for the run's Timeout.
        const int unbounded = LimitSendWaits(server.listening.fd, settings.timeout.load());
        if (unbounded != 0) result.reason = SystemReason("SO_SNDTIMEO", unbounded);
    }
    if (result.reason.empty()) {
        // Again with what the loads and the front end opened since the plan (at a first
        // start, kestavord's operator socket); a reset's plan has counted the rest.
        result.reason = SessionsBeyondDescriptors(settings.session.load(), DescriptorsOfRuns(server));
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
    if (server.runningStateListener) server.runningStateListener(server.listenerContext, true);
    server.addressLine = AnnounceAddress(log, server.hostAddress, result.port,
                                         BoundUrlHost(server.listening.address));
    return result;
}

void DropPlan(Server& server, StartPlan& plan) {
    AssertControlThread();
    CloseListeningSocket(plan.opened);
    if (!server.running) CloseListeningSocket(server.listening);
}

bool Running(const Server& server) {
    AssertControlThread();
    return server.running;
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

bool TakeOverListeningSocket(Server& server, int fd) {
    AssertControlThread();
    return AdoptListeningSocket(server.listening, fd);
}

int ListeningDescriptor(const Server& server) {
    AssertControlThread();
    return server.listening.fd;
}

std::uint16_t ListeningPort(int port) {
    return static_cast<std::uint16_t>(static_cast<unsigned>(port) & 0xFFFFu);
}

std::uint16_t ListeningPort(const Settings& settings) { return ListeningPort(settings.port.load()); }

std::uint16_t ServedPort(const Server& server) {
    AssertControlThread();
    return server.running ? server.listening.port : 0;
}

std::string ServedAddress(const Server& server) {
    AssertControlThread();
    return server.running ? LoggedAddress(server.addressLine) : std::string();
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
