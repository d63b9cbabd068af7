// The program's version, one text for every place that names it: the Server header of
// each reply, the window's version box, and the Debian packages (scripts/package reads
// the number from the KESTAVOR_VERSION line). Macros so that they join string literals
// at compile time; plain ASCII, the same bytes in Shift_JIS and UTF-16.
#pragma once

#define KESTAVOR_VERSION "0.8c"

// The product token of the Server header.
#define KESTAVOR_SERVER_TOKEN "Kestavor/" KESTAVOR_VERSION
