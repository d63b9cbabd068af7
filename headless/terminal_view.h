// The headless server's log view: every message the event log shows becomes one line on
// a descriptor (standard output), converted from code page 932 to UTF-8 and coloured by
// kind only when the descriptor is a terminal. The event log calls it under its lock,
// from the main thread and from connection workers; it only queues the line for its
// writer thread, so a screen that stops reading never stalls the log. That thread alone
// writes, a line at a time, so lines of different messages never mix, even through a
// pipe.
#pragma once

#include <string>
#include <string_view>

#include "eventlog/event_log.h"
#include "headless/terminal_writer.h"
#include "platform/thread_safety.h"

struct TerminalView {
    int fd = 1;
    bool isTerminal = false;  // colours only then; a pipe or a file gets plain lines
    TerminalWriter writer;    // started by StartTerminalView
    Mutex droppedLock;
    long dropped GUARDED_BY(droppedLock) = 0;  // lines left out, not yet in a notice
};

// The bytes written for one message: UTF-8, every line break inside it (CR LF, lone CR,
// lone LF) as LF, other control characters made visible instead of reaching the
// terminal, the kind's colour around it when `colourise`, and a closing LF.
std::string TerminalLine(LogColour colour, std::string_view cp932, bool colourise);

// Starts the view's writer thread; false when it cannot (the view then shows nothing).
bool StartTerminalView(TerminalView& view);

// The callbacks to register with the event log. `view` must outlive the registration.
// A message that finds the queue full, or that the descriptor did not take whole, is
// dropped and its lines counted; the next one that fits comes after the notice of
// DroppedLinesText, as a System line.
// Clearing does nothing: lines already on a terminal stay, so auto-clear has no effect.
// Lines never begin with LogTimeStamp's time: the packaged service's output is the
// journal, which gives every line its own.
LogView AsLogView(TerminalView& view);

// Waits up to `milliseconds` for the queued lines to be written (at exit).
bool FlushTerminalView(TerminalView& view, int milliseconds);
