// kestavord's operator commands on the client side: one request to the server running in
// the current directory (./kestavord.sock) or, when there is none, to the packaged
// service (/run/kestavor/kestavord.sock), and its reply printed. Main thread.
#pragma once

#include <string>

// Sends `request` (one line, no line break) and prints the reply: its output on standard
// output, its reasons on standard error after "kestavord: ". Returns the exit status: 0
// when the server did it, 1 when it did not or could not be reached (the reason said).
// Waits at most a few seconds in all.
int AskOperatorSocket(const std::string& request);
