// kestavord's operator commands on the client side: one request to the server running in
// the current directory (./kestavord.sock) or, when there is none or nothing answers on
// it, to the packaged service (/run/kestavor/kestavord.sock), and its reply printed. Only
// a server run by root, the user running the command or the service's user is asked or
// believed. Main thread.
#pragma once

#include <string>

// Sends `request` (one line, no line break) and prints the reply: its output on standard
// output, its reasons on standard error after "kestavord: ". Returns the exit status: 0
// when the server did it, 1 when it did not, could not be reached (each socket tried
// named, and what to do) or is not trusted (the user it runs as named). Waits at most a
// few seconds in all.
int AskOperatorSocket(const std::string& request);
