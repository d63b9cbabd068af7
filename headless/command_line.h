// kestavord's command line. No argument serves the room; every other form is one row of
// the command table in command_line.cpp (its word, its operands, what it runs and one
// line of help), so that a new command is one row. Runs on the main thread before any
// other thread exists.
#pragma once

// Runs what the arguments ask for and returns the exit status: `--help` prints the
// usage on standard output, 0; `--check` says on standard error what a start would fail
// on, 0 or 1; an argument that is no command, or a command with the wrong number of
// operands, gets what is wrong and the usage line on standard error, 2.
int RunCommandLine(int argc, char** argv);
