// kestavord's command line. No argument serves the room; every other form is one row of
// the command table in command_line.cpp (its word, its operands, what it runs and one
// line of help), so that a new command is one row. Runs on the main thread before any
// other thread exists.
#pragma once

// Runs what the arguments ask for and returns the exit status: `--help` (or `-h`) prints
// the usage on standard output, 0, and `--version` the version; `--check` says on
// standard error what a start would fail on, 0 or 1; an argument that is no command, a
// command with the wrong number of operands, or an operand it cannot take (an ID that is
// no number, an address that is none) gets what is wrong and the usage line on standard
// error, 2. What kestavord says itself is Japanese, as its records are, in UTF-8 as the
// terminal view writes them; the system's reasons stay as the C library gives them.
int RunCommandLine(int argc, char** argv);
