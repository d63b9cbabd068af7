// The program's life around a front end's own loop, shared by the window (kestavor) and
// the headless server (kestavord) and run on their main thread: the same start-up steps
// before the loop and the same shutdown after it, with one grace period for connection
// workers and one meaning of its result.
#pragma once

#include "chat/templates.h"

struct EventLog;
struct Server;
struct Settings;

// How long the end of the program waits for connection workers still serving.
inline constexpr int kWorkerGraceMilliseconds = 5000;

// Process start, before any view exists: reads the four templates and the "Option"
// settings. Returns how each template's file was read, for ReportUnreadTemplates.
TemplateLoads LoadProgram(Settings& settings, TemplateStore& templates);

// Once the front end's view is registered with `log`: logs the socket library's line
// "通信ライブラリ: %s" (System).
void AnnounceSocketLibrary(EventLog& log);

// Right after it: one System line "テンプレートを読み込めません: %s: %s" (file, reason)
// for each template in `loads` that could not be read.
void ReportUnreadTemplates(EventLog& log, const TemplateLoads& loads);

// After the front end's loop: stops the server and waits up to the grace period for its
// workers; once none is left, frees the templates. True when every worker has ended;
// when some still run, they keep the templates until the process ends.
bool StopAndRelease(Server& server, TemplateStore& templates,
                    int graceMilliseconds = kWorkerGraceMilliseconds);

// The last step, with StopAndRelease's result: `status` for main to return when every
// worker has ended; otherwise the process leaves at once with `status` (_exit), so that
// no destructor runs underneath the workers still running.
int LeaveProgram(bool workersEnded, int status);
