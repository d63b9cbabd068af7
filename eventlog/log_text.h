// A value from outside (a browser's name, message or User-Agent) made fit for an
// event-log message: whatever bytes a browser sends, its message stays one record of
// the log file and one line of the views, and every record decodes as Shift_JIS.
// Called by the chat actions on connection workers, before LogEvent.
#pragma once

#include <cstddef>

#include "platform/format.h"

// Copies `value` into `out`: each control byte (0x01 to 0x1F: CR, LF, tab, escape...)
// becomes a blank, a lead byte that no trail byte follows becomes '?', and the copy
// ends after its last whole character within 1023 bytes (no message shows more).
// Returns the bytes written; `out` is zero-terminated.
std::size_t ToLogText(const char* value, char (&out)[kFormatBufferSize]);
