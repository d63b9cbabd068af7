// What an operator's screen shows of the room's Shift_JIS text: the window's log view and
// lists, kestavord's screen and its commands' output all convert here, so each shows a
// line alike. A browser sends a character its Shift_JIS form cannot encode as "&#N;";
// such a reference is shown as its character, by the rule the sample room's script
// applies on the participants' pages. Stored texts (records, ring lines) keep their
// bytes. Pure, safe on any thread.
#pragma once

#include <string>
#include <string_view>

// `cp932` as UTF-8 (Cp932ToUtf8), with each "&#N;" (one to seven decimal digits) of a
// character a browser writes so replaced by that character: at least U+00A0, printable
// (not a control, surrogate, private-use, unassigned, line or paragraph separator, nor
// a format character other than the joiners emoji are built with: U+200D and the tags
// U+E0020 to U+E007F), and not one Shift_JIS has (nor U+FFFD, which the script's set of
// Shift_JIS characters holds from the pairs it cannot decode). Any other reference stays
// as typed.
std::string ScreenText(std::string_view cp932);
