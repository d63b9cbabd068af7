// The kestavord that a command run here would reach, for `kestavord --check`: the process
// behind the operator socket of the current directory or of the packaged service, found
// from the socket's own credentials (SO_PEERCRED). It sends nothing: the server reads an
// empty request and answers nothing. Main thread.
#pragma once

#include <sys/types.h>

// The server's process id, or 0 when no socket answers.
pid_t RunningServerPid();
