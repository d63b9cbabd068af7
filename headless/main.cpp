// kestavord: the chat room without a window, for a server without a screen. Takes no
// arguments and works in its current directory, where Kestavor.ini and the templates
// are; the event log goes to standard output.
#include <unistd.h>

#include "headless/lifecycle.h"
#include "headless/terminal_view.h"

int main() {
    // Before anything can start a thread, so that every thread inherits the mask.
    sigset_t controls = BlockControlSignals();

    static TerminalView view{STDOUT_FILENO, isatty(STDOUT_FILENO) == 1};
    HeadlessExit end = RunHeadless(view, controls);

    // Workers still running may be reading process-wide state; leave without running
    // any destructor underneath them.
    if (end.workersLeft) _exit(end.status);
    return end.status;
}
