// The socket library's description for the start-up record, read by the program's start
// on any thread: built once from uname() and kept for the process's life.
#pragma once

// A short description of the socket library for the start-up line, e.g. "Linux 6.1.0-28-amd64
// (POSIX sockets, TCP over IPv4 and IPv6)".
const char* SocketLibraryDescription();
