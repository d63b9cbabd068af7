#include "headless/terminal_view.h"

#include <string>

#include "eventlog/screen_backlog.h"
#include "platform/control_characters.h"
#include "platform/screen_text.h"
#include "platform/line_breaks.h"

namespace {

bool SameColour(LogColour a, LogColour b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The window's dark green and dark blue are unreadable on a dark terminal, so each kind
// takes the terminal's own green and blue; Talk keeps the terminal's default colour,
// as black does in the window.
const char* AnsiColourOf(LogColour colour) {
    if (SameColour(colour, ColourOf(LogKind::System))) return "\x1b[32m";
    if (SameColour(colour, ColourOf(LogKind::Entry))) return "\x1b[34m";
    return nullptr;
}

// Chat messages carry whatever a browser sent, escape sequences included; shown raw they
// would drive the operator's terminal. Line breaks come as LF already; other C0
// controls become caret notation (ESC as "^["), C1 controls (which some terminals obey
// in UTF-8 too) the replacement character.
void AppendVisible(std::string& out, std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(utf8[i]);
        if (byte == '\n' || byte == '\t') {
            out += static_cast<char>(byte);
        } else if (IsC0OrDelete(byte)) {
            out += '^';
            out += static_cast<char>(byte ^ 0x40);
        } else if (StartsC1Control(utf8, i)) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out += static_cast<char>(byte);
        }
    }
}

// Under the log lock.
void AppendCallback(void* context, LogColour colour, std::string_view text) {
    TerminalView& view = *static_cast<TerminalView*>(context);
    MutexLock hold(view.droppedLock);
    view.dropped += TakeUnwrittenLines(view.writer);
    const long lines = LinesOf(text);
    std::string line, notice, noticeLine;
    try {
        line = TerminalLine(colour, text, view.isTerminal);
        if (NoticeDue(view.dropped)) {
            notice = DroppedLinesText(view.dropped);
            noticeLine = TerminalLine(ColourOf(LogKind::System), notice, view.isTerminal);
        }
    } catch (...) {  // out of memory: the line is lost, the caller is not
        CountOffered(view.dropped, false, text);
        return;
    }
    const QueuedLine shown{line, BacklogBytesOf(text), lines};
    const bool queued =
        NoticeDue(view.dropped)
            ? QueueLines(view.writer, {{noticeLine, BacklogBytesOf(notice), view.dropped}, shown})
            : QueueLines(view.writer, {shown});
    CountOffered(view.dropped, queued, text);
}

void ClearCallback(void*) {}

}  // namespace

std::string TerminalLine(LogColour colour, std::string_view cp932, bool colourise) {
    std::string line;
    const char* ansi = colourise ? AnsiColourOf(colour) : nullptr;
    if (ansi) line += ansi;
    AppendVisible(line, WithLineFeeds(ScreenText(cp932)));
    if (ansi) line += "\x1b[0m";
    line += '\n';
    return line;
}

bool StartTerminalView(TerminalView& view) { return StartTerminalWriter(view.writer, view.fd); }

LogView AsLogView(TerminalView& view) {
    LogView logView;
    logView.append = AppendCallback;
    logView.clear = ClearCallback;
    logView.context = &view;
    return logView;
}

bool FlushTerminalView(TerminalView& view, int milliseconds) {
    return FlushTerminalWriter(view.writer, milliseconds);
}
