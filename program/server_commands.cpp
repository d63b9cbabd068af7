// The operator's Start and Reset, shared by the window and the headless front end.
#include "program/server_commands.h"
#include "chat/room.h"
#include "chat/templates.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "http/server.h"
#include "platform/control_thread.h"
#include "platform/format.h"
#include "program/program_lifecycle.h"

namespace {

// "サーバー起動エラー!!"
constexpr const char* kStartErrorMessage =
    "\x83T\x81[\x83o\x81[\x8BN\x93\xAE\x83G\x83\x89\x81[!!";
// "ポート %d で起動できません: %s"
constexpr const char* kStartReasonFormat =
    "\x83|\x81[\x83g %d \x82\xC5\x8BN\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1: %s";

}  // namespace

std::string StartErrorRecord(const StartResult& failed) {
    return FormattedString(kStartReasonFormat, {static_cast<int>(failed.port), failed.reason.c_str()});
}

namespace {

// The start once the settings are loaded, and its failure said.
StartResult StartAndSayWhyNot(Server& server) {
    StartResult result = StartServer(server);
    if (result) return result;
    EventLog& log = *server.room->log;
    LogEvent(log, LogKind::System, kStartErrorMessage);
    LogEvent(log, LogKind::System, "%s", {StartErrorRecord(result).c_str()});
    return result;
}

}  // namespace

StartResult StartCommand(Server& server) {
    AssertControlThread();
    ReportSettingsRead(*server.room->log, LoadServerSettings(*server.room->settings));
    return StartAndSayWhyNot(server);
}

StartResult ResetCommand(Server& server) {
    AssertControlThread();
    StopAccepting(server);
    Room& room = *server.room;
    const ProfileFile file = ReadSettingsFile(*room.settings);
    const SettingsRead read = TakeSettingsFile(*room.settings, file);
    if (read) {
        LoadOptionSettings(*room.settings, file);
        ReportUnreadTemplates(*room.log, LoadTemplates(*room.templates, file));
        LoadServerSettings(*room.settings, file);
    }
    ReportSettingsRead(*room.log, read);
    return StartAndSayWhyNot(server);
}
