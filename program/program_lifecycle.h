// The program's life around a front end's own loop, shared by the window (kestavor) and
// the headless server (kestavord) and run on their main thread: the same start-up steps
// before the loop and the same shutdown after it, with one grace period for connection
// workers and one meaning of its result.
#pragma once

#include <string>

#include "chat/templates.h"
#include "config/settings.h"

struct EventLog;
struct Server;
struct Settings;

// How long the end of the program waits for connection workers still serving.
inline constexpr int kWorkerGraceMilliseconds = 5000;

// Process start, before any view exists: reads the four templates and the "Option"
// settings from one read of the file (a file that cannot be read leaves the built-in
// defaults; the first start says why). Returns how each template's file was read, for
// ReportUnreadTemplates.
TemplateLoads LoadProgram(Settings& settings, TemplateStore& templates);

// Once the front end's view is registered with `log`: logs the socket library's line
// "通信ライブラリ: %s" (System).
void AnnounceSocketLibrary(EventLog& log);

// Right after it, and after the load of every reset: one System line
// "テンプレートを読み込めません: %s: %s" (file, reason), TemplateUnreadRecord, for each
// template in `loads` that could not be read.
void ReportUnreadTemplates(EventLog& log, const TemplateLoads& loads);
std::string TemplateUnreadRecord(const TemplateLoad& load);

// At a start or reset whose settings file was not taken (SettingsRead), one System line,
// SettingsReadRecord: "設定ファイルを読み込めません: %s: %s (今の設定のままです)" (file,
// reason), "設定ファイルが書き換えの途中です: %s (今の設定のままです)", or
// "設定ファイルに [Server] がありません: %s (今の設定のままです)"; nothing when it was
// taken.
void ReportSettingsRead(EventLog& log, const SettingsRead& read);
std::string SettingsReadRecord(const SettingsRead& read);

// After the front end's loop: stops the server and waits up to the grace period for its
// workers; once none is left, frees the templates. True when every worker has ended;
// when some still run, they keep the templates until the process ends.
bool StopAndRelease(Server& server, TemplateStore& templates,
                    int graceMilliseconds = kWorkerGraceMilliseconds);

// The last step, with StopAndRelease's result: `status` for main to return when every
// worker has ended; otherwise the process leaves at once with `status` (_exit), so that
// no destructor runs underneath the workers still running.
int LeaveProgram(bool workersEnded, int status);
