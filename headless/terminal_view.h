// The headless server's log view: every message the event log shows becomes one line on
// a descriptor (standard output), converted from code page 932 to UTF-8 and coloured by
// kind only when the descriptor is a terminal. The event log calls it under its lock,
// from the main thread and from connection workers; each message leaves in one write(),
// so lines of different messages never tear, even through a pipe.
#pragma once

#include <string>
#include <string_view>

#include "eventlog/event_log.h"

struct TerminalView {
    int fd = 1;
    bool isTerminal = false;  // colours only then; a pipe or a file gets plain lines
};

// The bytes written for one message: UTF-8, every line break inside it (CR LF, lone CR,
// lone LF) as LF, other control characters made visible instead of reaching the
// terminal, the kind's colour around it when `colourise`, and a closing LF.
std::string TerminalLine(LogColour colour, std::string_view cp932, bool colourise);

// Writes TerminalLine for the view; a write that fails (a closed pipe) is dropped.
void WriteTerminalLine(const TerminalView& view, LogColour colour, std::string_view cp932);

// The callbacks to register with the event log. `view` must outlive the registration.
// Clearing does nothing: lines already on a terminal stay, so auto-clear has no effect.
LogView AsLogView(TerminalView& view);
