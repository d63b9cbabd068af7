#include "eventlog/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "config/settings.h"
#include "platform/codepage.h"
#include "platform/line_breaks.h"

LogColour ColourOf(LogKind kind) {
    switch (kind) {
    case LogKind::System: return {0, 127, 0};
    case LogKind::Entry: return {0, 0, 127};
    case LogKind::Talk: return {0, 0, 0};
    }
    return {0, 0, 0};
}

EventLog& TheEventLog() {
    // Leaked on purpose: workers still running at exit may use it.
    static EventLog& log = *new EventLog(TheSettings());
    return log;
}

long LinesOf(std::string_view text) {
    long lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const std::size_t lineBreak = LineBreakAt(text, i)) {
            ++lines;
            i += lineBreak - 1;
        }
    }
    return lines;
}

namespace {

// The three steps below run with the log lock held; the first two on the registered
// view and the log's count of its lines.

void AutoClear(const LogView& view, long& viewLines, int lineLimit) {
    if (viewLines > static_cast<long>(lineLimit)) {
        if (view.clear) view.clear(view.context);
        viewLines = 1;
    }
}

void AppendToView(const LogView& view, long& viewLines, LogColour colour,
                  std::string_view text) {
    if (view.append) view.append(view.context, colour, text);
    viewLines += LinesOf(text);
}

void AppendToFile(const Settings& settings, std::string_view text) {
    std::shared_ptr<const std::string> path = settings.logPath.Get();
    if (path->empty()) return;

    // Text and line end go out in one write, so that with O_APPEND a record lands whole
    // even if another process appends to the same file.
    char record[kFormatBufferSize + 2];
    std::size_t length = text.size() < kFormatBufferSize ? text.size() : kFormatBufferSize - 1;
    std::memcpy(record, text.data(), length);
    record[length] = '\r';
    record[length + 1] = '\n';

    // The path is held as the settings file's code page 932 bytes; Linux names are UTF-8.
    const std::string name = HeldTextToUtf8(*path);
    int fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t written = write(fd, record, length + 2);
    (void)written;  // a failed append is not reported to anyone
    close(fd);
}

}  // namespace

void LogEventV(EventLog& log, LogKind kind, const char* format,
               std::span<const FormatArg> args) {
    int index = static_cast<int>(kind);
    if (index < 0 || index >= kLogKindCount) return;

    Settings& settings = *log.settings;
    bool toScreen = settings.screenFlags[index].load() != 0;
    bool toFile = settings.fileFlags[index].load() != 0;
    if (!toScreen && !toFile) return;

    // Formatted before the lock so that slow formatting never holds up other loggers.
    char text[kFormatBufferSize];
    std::size_t length = FormatText(text, format, args);
    std::string_view message(text, length);

    MutexLock hold(log.lock);
    int lineLimit = settings.lineLimit.load();
    if (log.hasView && lineLimit != 0) AutoClear(log.view, log.viewLines, lineLimit);
    if (log.hasView && toScreen) AppendToView(log.view, log.viewLines, ColourOf(kind), message);
    if (toFile) AppendToFile(settings, message);
}

void RegisterLogView(EventLog& log, const LogView& view) {
    MutexLock hold(log.lock);
    log.view = view;
    log.hasView = true;
    log.viewLines = 1;  // a view is empty when it is handed over
}

void WithdrawLogView(EventLog& log) {
    MutexLock hold(log.lock);
    log.view = LogView{};
    log.hasView = false;
    log.viewLines = 1;
}

void ClearLogView(EventLog& log) {
    MutexLock hold(log.lock);
    if (!log.hasView) return;
    if (log.view.clear) log.view.clear(log.view.context);
    log.viewLines = 1;
}
