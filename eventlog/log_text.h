// A value from outside (a browser's name, message or User-Agent) made fit for an
// event-log message: whatever bytes a browser sends, its message stays one record of
// the log file and one line of the views, and every record decodes as Shift_JIS.
// Called by the chat actions on connection workers, before LogEvent.
#pragma once

#include <cstddef>
#include <string_view>

// Copies `value` into `out`, byte for byte in length: each control byte (0x01 to 0x1F:
// CR, LF, tab, escape...) becomes a blank, and each byte that does not begin a character
// code page 932 decodes (a lead byte without its trail byte, an unassigned pair's lead
// byte, 0x80, 0xA0, 0xFD to 0xFF) becomes '?'. The copy ends after its last whole
// character within outSize - 1 bytes (a message shows at most 1023). Returns the bytes
// written; `out` is zero-terminated. The same shape as HtmlEscapeInto, so that a record
// can shorten its values as a ring line does.
std::size_t LogTextInto(std::string_view value, char* out, std::size_t outSize);
