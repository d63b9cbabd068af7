// The operator's Start and Reset, shared by the window (kestavor) and the headless server
// (kestavord) and run on the control thread (platform/control_thread.h): the settings
// and templates re-read as a start or reset reads them, then the server started on them.
#pragma once
#include <functional>
#include <string>

#include "http/server.h"

// The operator's commands, shared by both front ends, through the steps of a start
// (http/server.h). Start re-reads "Server" and "Format"; Reset re-reads the whole file
// once: "Option", "Server" and "Format", then the templates ("Template" and their files, said as at program start
// when one cannot be read). Both then read the refusal file (LoadRefusals) and the trip
// key (LoadTripKey), and only then
// open the gate, so that the first connection already meets the refusals. A settings file
// that is not taken (TakeSettingsFile) changes nothing and is said in one line
// (ReportSettingsRead), and the start goes on with the values in force. A start that
// cannot go on logs "サーバー起動エラー!!", then StartErrorRecord (System); a reset that
// cannot, while a run serves, changes nothing, and the run goes on serving with the
// settings, templates and refusals in force: one System line, KeptRunRecord, says why.
// `onceLoaded` runs once the loads are done, right before the gate opens (kestavord
// opens its operator socket there, so that a command meets the RefusalFile in force).
StartResult StartCommand(Server& server, const std::function<void()>& onceLoaded = {});
StartResult ResetCommand(Server& server);

// The record that says why a start failed, naming the port and the reason (Shift_JIS):
// "ポート %d で起動できません: %s".
std::string StartErrorRecord(const StartResult& failed);
// The record of a reset whose new run could not start while the earlier one serves on:
// StartErrorRecord and " (今の設定のままです)".
std::string KeptRunRecord(const StartResult& kept);
