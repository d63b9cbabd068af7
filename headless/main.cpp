// kestavord: the chat room without a window, for a server without a screen. It works in
// its current directory, where Kestavor.ini and the templates are; the event log goes to
// standard output. Its arguments: headless/command_line.h.
#include "headless/command_line.h"
#include "platform/control_thread.h"

int main(int argc, char** argv) {
    ClaimControlThread();
    return RunCommandLine(argc, argv);
}
