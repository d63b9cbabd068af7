#include "headless/command_line.h"

#include <unistd.h>

#include <span>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "eventlog/event_log.h"
#include "headless/lifecycle.h"
#include "headless/terminal_view.h"
#include "operator/operator_client.h"
#include "platform/file_io.h"
#include "program/check_command.h"

namespace {

constexpr int kUsageStatus = 2;

using Operands = std::span<char* const>;

struct Command {
    const char* word;      // nullptr: no argument at all
    const char* operands;  // as the usage names them ("ID", "ADDR[/BITS]"); "" for none
    int operandCount;
    int (*run)(Operands operands);
    const char* help;
};

int Serve(Operands);
int Check(Operands);
int Help(Operands);

constexpr Command kCommands[] = {
    {nullptr, "", 0, Serve,
     "serve the room from the current directory (Kestavor.ini, the templates); the event "
     "log goes to standard output"},
    {"--check", "", 0, Check,
     "read Kestavor.ini and the four templates as a start would and say on standard error "
     "what would fail; exit 0 or 1; binds nothing and leaves a running server alone"},
    {"list", "", 0, [](Operands) { return AskOperatorSocket("list"); },
     "print the running room's lines, newest first: id, time, kind, address, name, text"},
    {"participants", "", 0, [](Operands) { return AskOperatorSocket("participants"); },
     "print the participants seen, newest first: name, address, first and last seen, lines "
     "posted, User-Agent"},
    {"refusals", "", 0, [](Operands) { return AskOperatorSocket("refusals"); },
     "print the refused addresses and prefixes"},
    {"remove", "ID", 1, [](Operands id) { return AskOperatorSocket(std::string("remove ") + id[0]); },
     "remove the line ID from the room"},
    {"refuse", "ADDRESS[/BITS]", 1,
     [](Operands address) { return AskOperatorSocket(std::string("refuse ") + address[0]); },
     "refuse entries and posts from an address or prefix, now and after restarts"},
    {"allow", "ADDRESS[/BITS]", 1,
     [](Operands address) { return AskOperatorSocket(std::string("allow ") + address[0]); },
     "allow a refused address or prefix again"},
    {"--help", "", 0, Help, "show this and exit"},
};

void Say(int fd, std::string_view text) {
    WriteAll(fd, text.data(), text.size());
}

std::string CommandForm(const Command& command) {
    std::string form = command.word;
    if (*command.operands != '\0') form += std::string(" ") + command.operands;
    return form;
}

std::string UsageLine() {
    std::string line = "usage: kestavord [";
    const char* separator = "";
    for (const Command& command : kCommands) {
        if (command.word == nullptr) continue;
        line += separator + CommandForm(command);
        separator = " | ";
    }
    return line + "]\n";
}

int Serve(Operands) {
    // Before anything can start a thread, so that every thread inherits the mask.
    const sigset_t controls = BlockControlSignals();
    static TerminalView view{STDOUT_FILENO, isatty(STDOUT_FILENO) == 1};
    return RunHeadless(view, controls);
}

int Check(Operands) {
    const std::string file = kSettingsFile;
    const SettingsCheck check = CheckSettings(file);
    const bool colour = isatty(STDERR_FILENO) == 1;
    for (const std::string& failure : check.failures)
        Say(STDERR_FILENO, "kestavord: " + TerminalLine(ColourOf(LogKind::System), failure, colour));
    const std::string port = std::to_string(check.port);
    Say(STDERR_FILENO, check ? "kestavord: " + file + " and its templates are fine (port " + port +
                                   " is not tried)\n"
                             : "kestavord: " + file + ": the check failed\n");
    return check ? 0 : 1;
}

int Help(Operands) {
    std::string text = UsageLine();
    for (const Command& command : kCommands) {
        const std::string form = command.word ? CommandForm(command) : "(no argument)";
        text += "  " + form + std::string(form.size() < 24 ? 24 - form.size() : 1, ' ') +
                command.help + "\n";
    }
    Say(STDOUT_FILENO, text);
    return 0;
}

const Command* Find(const char* word) {
    for (const Command& command : kCommands) {
        if (word == nullptr ? command.word == nullptr
                            : command.word != nullptr && std::string_view(word) == command.word)
            return &command;
    }
    return nullptr;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    const char* word = argc > 1 ? argv[1] : nullptr;
    const Operands operands(argv + (argc > 1 ? 2 : 1), static_cast<std::size_t>(argc > 1 ? argc - 2 : 0));
    const Command* command = Find(word);
    if (command == nullptr || static_cast<int>(operands.size()) != command->operandCount) {
        const std::string what = command == nullptr ? std::string("unknown argument: ") + word
                                                    : "wrong number of operands: " + CommandForm(*command);
        Say(STDERR_FILENO, "kestavord: " + what + "\n" + UsageLine());
        return kUsageStatus;
    }
    return command->run(operands);
}
