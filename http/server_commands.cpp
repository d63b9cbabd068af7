// The operator's Start and Reset, shared by the window and the headless front end.
#include "chat/room.h"
#include "eventlog/event_log.h"
#include "http/server.h"
#include "platform/format.h"

namespace {

// "サーバー起動エラー!!"
constexpr const char* kStartErrorMessage =
    "\x83T\x81[\x83o\x81[\x8BN\x93\xAE\x83G\x83\x89\x81[!!";
// "ポート %d で起動できません: %s"
constexpr const char* kStartReasonFormat =
    "\x83|\x81[\x83g %d \x82\xC5\x8BN\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1: %s";

}  // namespace

std::string StartErrorRecord(const StartResult& failed) {
    char text[kFormatBufferSize];
    const std::size_t length =
        FormatText(text, kStartReasonFormat, {static_cast<int>(failed.port), failed.reason.c_str()});
    return std::string(text, length);
}

StartResult StartCommand(Server& server) {
    StartResult result = StartServer(server);
    if (result) return result;
    EventLog& log = *server.room->log;
    LogEvent(log, LogKind::System, kStartErrorMessage);
    LogEvent(log, LogKind::System, "%s", {StartErrorRecord(result).c_str()});
    return result;
}

StartResult ResetCommand(Server& server) {
    StopAccepting(server);
    return StartCommand(server);
}
