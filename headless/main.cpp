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
    return RunHeadless(view, controls);
}
