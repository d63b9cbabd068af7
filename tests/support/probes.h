// What tests read of the state types. The ring is read as a browser sees it, through its
// log block; the event log's view count and the server's worker counts have no reader in
// the program, so their probes (the types name them as friends) read them under their
// locks, as any reader must.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "chat/message_ring.h"
#include "eventlog/event_log.h"
#include "http/server.h"
#include "platform/send_buffer.h"

// The ring's log block: the twenty newest lines, each with its "<BR>\r\n".
inline std::string LogBlock(MessageRing& ring) {
    auto out = std::make_unique<SendBuffer>(-1);  // never sent: the block fits the buffer
    AppendLogBlock(ring, *out);
    return std::string(out->data, out->used);
}

// The lines of the log block, newest first, as far as they are not empty.
inline std::vector<std::string> RingLines(MessageRing& ring) {
    std::vector<std::string> lines;
    const std::string block = LogBlock(ring);
    std::size_t at = 0;
    for (std::size_t end; (end = block.find("<BR>\r\n", at)) != std::string::npos; at = end + 6) {
        if (end > at) lines.push_back(block.substr(at, end - at));
    }
    return lines;
}

struct EventLogProbe {
    // The log's count of the view's lines, by which it auto-clears.
    static long ViewLines(EventLog& log) {
        MutexLock hold(log.lock);
        return log.viewLines;
    }
    static bool HasView(EventLog& log) {
        MutexLock hold(log.lock);
        return log.hasView;
    }
    // What `read` returns, read under the log lock: a view records under it what any
    // thread logs.
    template <typename Read>
    static auto UnderLock(EventLog& log, Read read) {
        MutexLock hold(log.lock);
        return read();
    }
};

struct ServerProbe {
    // Workers that are not waiting idle for a connection: those serving one, and those
    // of a stopped run that have yet to end.
    static int BusyWorkers(Server& server) {
        MutexLock hold(server.workers.lock);
        return server.workers.live - server.workers.idle;
    }
    static int LiveWorkers(Server& server) {
        MutexLock hold(server.workers.lock);
        return server.workers.live;
    }
    static int IdleWorkers(Server& server) {
        MutexLock hold(server.workers.lock);
        return server.workers.idle;
    }
    // The current run (window thread, as StartServer and StopServer).
    static std::shared_ptr<SessionSlots> Run(Server& server) { return server.slots; }
    static bool HasListener(Server& server) { return server.runningStateListener != nullptr; }
};
