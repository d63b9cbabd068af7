// The operator's Start and Reset, shared by the window and the headless front end.
#include "chat/room.h"
#include "eventlog/event_log.h"
#include "http/server.h"

namespace {

// "サーバー起動エラー!!"
constexpr const char* kStartErrorMessage =
    "\x83T\x81[\x83o\x81[\x8BN\x93\xAE\x83G\x83\x89\x81[!!";

}  // namespace

bool StartCommand(Server& server) {
    if (StartServer(server)) return true;
    LogEvent(*server.room->log, LogKind::System, kStartErrorMessage);
    return false;
}

bool ResetCommand(Server& server) {
    StopServer(server);
    return StartCommand(server);
}
