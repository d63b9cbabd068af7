// The operator's Start and Reset, shared by the window (kestavor) and the headless server
// (kestavord) and run on the control thread (platform/control_thread.h): the settings
// and templates re-read as a start or reset reads them, then the server started on them.
#pragma once
#include <string>
#include "http/server.h"

// The operator's commands, shared by both front ends. Start re-reads "Server" and
// "Format" (LoadServerSettings), then starts; it logs "サーバー起動エラー!!" when the
// start fails, then StartErrorRecord (System). Reset stops accepting (StopAccepting), then re-reads the whole file
// once: "Option", the templates ("Template" and their files, said as at program start
// when one cannot be read), "Server" and "Format", and starts. A settings file that is
// not taken (TakeSettingsFile) changes nothing and is said in one line
// (ReportSettingsRead), and the start goes on with the values in force.
StartResult StartCommand(Server& server);
StartResult ResetCommand(Server& server);

// The record that says why a start failed, naming the port and the reason (Shift_JIS):
// "ポート %d で起動できません: %s".
std::string StartErrorRecord(const StartResult& failed);
