// The operator's Start and Reset, shared by the window and the headless front end: one
// recipe that owns the order of a start's steps (http/server.h), so that no front end can
// open the gate before the refusals are in force.
#include "program/server_commands.h"

#include <functional>

#include "chat/refusal_load.h"
#include "chat/room.h"
#include "chat/templates.h"
#include "chat/trip_key.h"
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
// " (今の設定のままです)"
constexpr const char* kKeptSuffix =
    " (\x8D\xA1\x82\xCC\x90\xDD\x92\xE8\x82\xCC\x82\xDC\x82\xDC\x82\xC5\x82\xB7)";

// What a start reads besides "Server" and "Format".
enum class Reload { ServerOnly, Whole };

StartResult SayWhyNot(Server& server, StartResult result) {
    if (result) return result;
    EventLog& log = *server.room->log;
    LogEvent(log, LogKind::System, kStartErrorMessage);
    LogEvent(log, LogKind::System, "%s", {StartErrorRecord(result).c_str()});
    return result;
}

// A plan that cannot go on: the run in force, if any, serves on untouched.
StartResult Refused(Server& server, StartPlan& plan, const SettingsRead& read) {
    ReportSettingsRead(*server.room->log, read);
    StartResult result = plan.result;
    if (!Running(server)) {
        StopAccepting(server);  // the front end hears that nothing runs
        DropPlan(server, plan);
        return SayWhyNot(server, result);
    }
    DropPlan(server, plan);
    LogEvent(*server.room->log, LogKind::System, "%s", {KeptRunRecord(result).c_str()});
    result.running = result.kept = true;
    result.port = ServedPort(server);
    return result;
}

// The recipe: the file read once, the new values checked and their socket listening while
// the run in force still serves; then that run's stop, the loads in their order (the
// settings, the templates, the refusals), and only then the gate.
StartResult StartRoom(Server& server, Reload reload, const std::function<void()>& onceLoaded) {
    Room& room = *server.room;
    Settings& settings = *room.settings;
    const ProfileFile file = ReadSettingsFile(settings);
    const SettingsRead read = TakeSettingsFile(settings, file);
    const ServerSettings values = read ? ReadServerSettings(settings, file) : ServerSettingsInForce(settings);
    StartPlan plan = PlanStart(server, values);
    if (!plan.result.reason.empty()) return Refused(server, plan, read);

    StopAccepting(server);
    if (!TakeListening(server, plan)) {
        // The new address could not be had once the old one let go of its port: the
        // values in force start again, if their address could be had back.
        StartResult result = OpenGate(server, plan);
        if (!result) return SayWhyNot(server, plan.result);
        LogEvent(*room.log, LogKind::System, "%s", {KeptRunRecord(plan.result).c_str()});
        result.kept = true;
        result.reason = plan.result.reason;
        return result;
    }
    if (read) {
        if (reload == Reload::Whole) LoadOptionSettings(settings, file);
        PutServerSettings(settings, values);
        if (reload == Reload::Whole) ReportUnreadTemplates(*room.log, LoadTemplates(*room.templates, file));
    }
    ReportSettingsRead(*room.log, read);
    LoadRefusals(room);
    LoadTripKey(room);
    if (onceLoaded) onceLoaded();
    return SayWhyNot(server, OpenGate(server, plan));
}

}  // namespace

std::string StartErrorRecord(const StartResult& failed) {
    return FormattedString(kStartReasonFormat, {static_cast<int>(failed.port), failed.reason.c_str()});
}

std::string KeptRunRecord(const StartResult& kept) { return StartErrorRecord(kept) + kKeptSuffix; }

StartResult StartCommand(Server& server, const std::function<void()>& onceLoaded) {
    AssertControlThread();
    return StartRoom(server, Reload::ServerOnly, onceLoaded);
}

StartResult ResetCommand(Server& server) {
    AssertControlThread();
    return StartRoom(server, Reload::Whole, {});
}
