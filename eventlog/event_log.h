// The operator's event log: formats a message, then under the log lock auto-clears,
// shows it in the registered view and appends it to the log file. Called from the
// control thread and from connection workers. Never waits for the control thread: the
// view is a pair of non-blocking hand-over callbacks, and the log keeps its own count
// of the view's lines, so auto-clear decisions are made here, in logging order. When the
// log file cannot be written, the view is told once (path and reason), and once more
// when it can be written again. With LogTimeStamp on, each record of the file begins
// with the local date and time the log took it at, as do the lines of a view that asks.
#pragma once

#include <ctime>
#include <initializer_list>
#include <span>
#include <string_view>

#include "config/settings.h"
#include "platform/format.h"
#include "platform/thread_safety.h"

enum class LogKind { System = 0, Entry = 1, Talk = 2 };
static_assert(static_cast<int>(LogKind::Talk) + 1 == kLogKindCount);

struct LogColour {
    int red, green, blue;
};

// System dark green, Entry dark blue, Talk black.
LogColour ColourOf(LogKind kind);

// What the console (or a test, or the terminal) provides. Both callbacks are called
// under the log lock, in logging order, and must not block on the control thread: a
// window hands the operation over to its own thread (a queued call).
// `append` shows `text` followed by a line break; line breaks inside `text` are CR LF,
// a lone CR or a lone LF, one line each. `clear` empties the view.
// `showsRecordTime`: with LogTimeStamp on, `text` begins with the record's time, as in
// the file.
struct LogView {
    void (*append)(void* context, LogColour colour, std::string_view text) = nullptr;
    void (*clear)(void* context) = nullptr;
    void* context = nullptr;
    bool showsRecordTime = false;
};

struct EventLog {
    explicit EventLog(Settings& s) : settings(&s) {}

    Settings* settings;
    // The time source of the records' times; tests set a fixed one.
    std::time_t (*now)() = [] { return std::time(nullptr); };

private:
    // The view and its count are reachable only through the functions below.
    friend void LogEventV(EventLog& log, LogKind kind, const char* format,
                          std::span<const FormatArg> args);
    friend void RegisterLogView(EventLog& log, const LogView& view);
    friend void WithdrawLogView(EventLog& log);
    friend void ClearLogView(EventLog& log);
    friend bool HasLogView(EventLog& log);
    friend long LoggedViewLines(EventLog& log);

    Mutex lock;                             // the log lock
    bool hasView GUARDED_BY(lock) = false;  // a view is registered
    LogView view GUARDED_BY(lock);
    // The view's line count as the log has built it; an empty view is one line.
    long viewLines GUARDED_BY(lock) = 1;
    // The view has been told that the log file cannot be written, and not yet that it can.
    bool fileFailing GUARDED_BY(lock) = false;
};

void LogEventV(EventLog& log, LogKind kind, const char* format,
               std::span<const FormatArg> args);

inline void LogEvent(EventLog& log, LogKind kind, const char* format,
                     std::initializer_list<FormatArg> args = {}) {
    LogEventV(log, kind, format, std::span<const FormatArg>(args.begin(), args.size()));
}

void RegisterLogView(EventLog& log, const LogView& view);
void WithdrawLogView(EventLog& log);

// The operator's Clear command: empties the view through the same hand-over as the
// messages, so it lands after every message logged before it, and restarts the count.
void ClearLogView(EventLog& log);

// Whether a view is registered, and the view's line count as the log has built it (an
// empty view is one line), by which it auto-clears: read under the log lock, for whoever
// watches the log (tests, a status line). Any thread.
bool HasLogView(EventLog& log);
long LoggedViewLines(EventLog& log);

// The bytes a record with LogTimeStamp on begins with: "YYYY-MM-DD HH:MM:SS " (local),
// 19 characters and a blank.
inline constexpr std::size_t kRecordTimeSize = 20;

// Lines a message adds to the view: one for its closing break, one for each CR LF,
// lone CR or lone LF inside it.
long LinesOf(std::string_view text);
