// Conversion between the system's code page 932 (Shift_JIS) bytes and UTF-8, used only
// at the screen: the terminal and the window. Bytes that do not convert become U+FFFD
// (or '?' towards code page 932); conversion never fails. Safe on any thread.
#pragma once

#include <string>
#include <string_view>

std::string Cp932ToUtf8(std::string_view cp932);

// Whether `character` (one byte, or a lead byte and a trail byte as CharacterLength finds
// them) decodes as code page 932 with a strict decoder (iconv's CP932): not, for
// instance, 0x80, 0xA0, 0xFD to 0xFF, or the unassigned pair 0x85 0x40. Without the
// converter, ASCII, half-width katakana and every lead-trail pair count.
bool IsCp932Character(std::string_view character);
std::string Utf8ToCp932(std::string_view utf8);

// Whether code page 932 has the character `code`: one that a half-width katakana byte
// or a lead-trail pair decodes to (ASCII aside). Without the converter, none.
bool Cp932Has(char32_t code);

// A text held as the settings file's bytes (the log file's path), as UTF-8 for a Linux
// file name and for the screen. Bytes that already are well-formed UTF-8 stay as they
// are: ASCII, and a value written by hand in a UTF-8 editor. Anything else is read as
// code page 932, which the system itself writes.
std::string HeldTextToUtf8(std::string_view held);

// A held text (a file name from the settings) as a record names it: in code page 932,
// whichever of the two it was written in; characters code page 932 lacks become '?'.
std::string HeldTextForRecord(std::string_view held);
