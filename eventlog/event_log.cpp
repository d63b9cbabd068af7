#include "eventlog/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "config/settings.h"
#include "platform/codepage.h"
#include "platform/error_text.h"
#include "platform/line_breaks.h"
#include "platform/local_time.h"

LogColour ColourOf(LogKind kind) {
    switch (kind) {
    case LogKind::System: return {0, 127, 0};
    case LogKind::Entry: return {0, 0, 127};
    case LogKind::Talk: return {0, 0, 0};
    }
    return {0, 0, 0};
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

// "ログファイルに書き込めません: %s: %s" and "ログファイルに書き込めるようになりました: %s"
// in code page 932: the log file cannot be written (path, reason), and can be again.
constexpr const char* kLogFileFailedMessage =
    "\x83\x8D\x83O\x83t\x83@\x83" "C\x83\x8B\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1: %s: %s";
constexpr const char* kLogFileWritableMessage =
    "\x83\x8D\x83O\x83t\x83@\x83" "C\x83\x8B\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xE9\x82\xE6\x82\xA4\x82\xC9\x82\xC8\x82\xE8\x82\xDC\x82\xB5\x82\xBD: %s";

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

// What an append to the log file came to.
struct FileAppend {
    bool tried = false;  // false when there is no file to write (an empty path)
    int error = 0;       // of the call that failed; 0 when the record went whole
    std::shared_ptr<const std::string> path;
};

// The longest record text: a time and a message of 1023 bytes.
constexpr std::size_t kRecordLimit = kRecordTimeSize + kFormatBufferSize - 1;

FileAppend AppendToFile(const Settings& settings, std::string_view text) {
    FileAppend result;
    result.path = settings.logPath.Get();
    if (result.path->empty()) return result;
    result.tried = true;
    const std::string& path = *result.path;

    // Text and line end go out in one write, so that with O_APPEND a record lands whole
    // even if another process appends to the same file.
    char record[kRecordLimit + 2];
    const std::size_t length = text.size() < kRecordLimit ? text.size() : kRecordLimit;
    std::memcpy(record, text.data(), length);
    record[length] = '\r';
    record[length + 1] = '\n';

    // The path is held as the settings file's code page 932 bytes; Linux names are UTF-8.
    const std::string name = HeldTextToUtf8(path);
    int fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    const ssize_t written = write(fd, record, length + 2);
    if (written < 0) result.error = errno;
    else if (static_cast<std::size_t>(written) != length + 2) result.error = ENOSPC;  // a short append
    close(fd);
    return result;
}

// Tells the view when the file stops or starts again taking records, once each time.
void NoteFileState(const LogView& view, long& viewLines, bool& fileFailing,
                   const FileAppend& append) {
    if (!append.tried || (append.error != 0) == fileFailing) return;
    char text[kFormatBufferSize];
    std::size_t length = 0;
    try {
        // A path written by hand in UTF-8 is named in code page 932, as every record is.
        const std::string path = HeldTextForRecord(*append.path);
        if (append.error != 0) {
            const std::string reason = ErrorText(append.error);
            length = FormatText(text, kLogFileFailedMessage, {path.c_str(), reason.c_str()});
        } else {
            length = FormatText(text, kLogFileWritableMessage, {path.c_str()});
        }
    } catch (...) {  // out of memory: told with a later record
        return;
    }
    fileFailing = append.error != 0;
    AppendToView(view, viewLines, ColourOf(LogKind::System), std::string_view(text, length));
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
    // Taken under the lock, so that the records' times follow their order.
    char timed[kRecordTimeSize + kFormatBufferSize];
    std::string_view record = message;
    if (settings.logTimeStamp.load() != 0) {
        char when[kLocalDateTimeSize];
        if (const std::size_t whenLength = LocalDateTime(log.now(), when)) {
            std::memcpy(timed, when, whenLength);
            timed[whenLength] = ' ';
            std::memcpy(timed + whenLength + 1, message.data(), message.size());
            record = std::string_view(timed, whenLength + 1 + message.size());
        }
    }
    int lineLimit = settings.lineLimit.load();
    if (log.hasView && lineLimit != 0) AutoClear(log.view, log.viewLines, lineLimit);
    if (log.hasView && toScreen)
        AppendToView(log.view, log.viewLines, ColourOf(kind),
                     log.view.showsRecordTime ? record : message);
    if (toFile) {
        const FileAppend append = AppendToFile(settings, record);
        // Said on the screen, whatever its System flag: it is the only place left.
        if (log.hasView) NoteFileState(log.view, log.viewLines, log.fileFailing, append);
    }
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

bool HasLogView(EventLog& log) {
    MutexLock hold(log.lock);
    return log.hasView;
}

long LoggedViewLines(EventLog& log) {
    MutexLock hold(log.lock);
    return log.viewLines;
}
