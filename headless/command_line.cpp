#include "headless/command_line.h"

#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "chat/moderation.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "headless/lifecycle.h"
#include "headless/terminal_view.h"
#include "operator/operator_client.h"
#include "operator/operator_requests.h"
#include "operator/running_server.h"
#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/version.h"
#include "program/check_command.h"

namespace {

constexpr int kUsageStatus = 2;

using Operands = std::span<char* const>;

struct Command {
    const char* word;      // nullptr: no argument at all
    const char* alias;     // another word for it, or nullptr
    // As the usage names them ("ID", "{ADDRESS[/BITS]|all-ipv4|all-ipv6}"); "" for none.
    const char* operands;
    int operandCount;
    // Whether the operands are ones the command takes; nullptr: any. When not, why.
    bool (*takes)(Operands operands, std::string& why);
    int (*run)(Operands operands);
    const char* help;
};

int Serve(Operands);
int Check(Operands);
int Help(Operands);
int Version(Operands);

bool IsLineId(Operands id, std::string& why) {
    std::uint64_t number = 0;
    return ReadLineId(id[0], number, why);
}

// The operand as typed is UTF-8; the reason, like the records, is code page 932.
bool IsAddress(Operands address, std::string& why) {
    std::string reason;
    if (IsAddressOperand(Utf8ToCp932(address[0]).c_str(), reason)) return true;
    why = Cp932ToUtf8(reason);
    return false;
}

constexpr Command kCommands[] = {
    {nullptr, nullptr, "", 0, nullptr, Serve,
     "現在のフォルダー (Kestavor.ini とテンプレートのあるところ) でルームを動かします。イベント"
     "ログは標準出力へ"},
    {"--check", nullptr, "", 0, nullptr, Check,
     "Kestavor.ini と四つのテンプレートと拒否リストを起動と同じように読み、起動で失敗することとその理由を"
     "標準エラーに書きます (アドレスはポート 0 で試し、Session は動いているサーバーのファイル"
     "記述子の上限と比べます)。終了ステータスは 0 か 1。動いているサーバーには触りません"},
    {"list", nullptr, "", 0, nullptr, [](Operands) { return AskOperatorSocket("list"); },
     "動いているルームの行を新しい順に: 番号、時刻、種類、アドレス、名前、本文"},
    {"participants", nullptr, "", 0, nullptr, [](Operands) { return AskOperatorSocket("participants"); },
     "見かけた参加者を新しい順に: 名前、アドレス、最初と最後に見た時刻、発言の数、User-Agent"},
    {"refusals", nullptr, "", 0, nullptr, [](Operands) { return AskOperatorSocket("refusals"); },
     "拒否しているアドレスとプレフィックス"},
    {"remove", nullptr, "ID", 1, IsLineId,
     [](Operands id) { return AskOperatorSocket(std::string("remove ") + id[0]); },
     "番号 ID の行をルームから削除します"},
    {"refuse", nullptr, "{ADDRESS[/BITS]|all-ipv4|all-ipv6}", 1, IsAddress,
     [](Operands address) { return AskOperatorSocket(std::string("refuse ") + address[0]); },
     "アドレスかプレフィックスからの入室と発言を、今も再起動の後も拒否します"},
    {"allow", nullptr, "{ADDRESS[/BITS]|all-ipv4|all-ipv6}", 1, IsAddress,
     [](Operands address) { return AskOperatorSocket(std::string("allow ") + address[0]); },
     "拒否したアドレスかプレフィックスをまた許します"},
    {"--help", "-h", "", 0, nullptr, Help, "この説明を出して終わります"},
    {"--version", nullptr, "", 0, nullptr, Version, "版を出して終わります"},
};

void Say(int fd, std::string_view text) {
    WriteAll(fd, text.data(), text.size());
}

std::string CommandForm(const Command& command) {
    std::string form = command.alias != nullptr ? std::string(command.alias) + ", " : "";
    form += command.word;
    if (*command.operands != '\0') form += std::string(" ") + command.operands;
    return form;
}

std::string UsageLine() {
    std::string line = "使い方: kestavord [";
    const char* separator = "";
    for (const Command& command : kCommands) {
        if (command.word == nullptr) continue;
        if (command.alias != nullptr) line += separator + std::string(command.alias) + " | ";
        else line += separator;
        line += command.word;
        if (*command.operands != '\0') line += std::string(" ") + command.operands;
        separator = " | ";
    }
    return line + "]\n";
}

int Serve(Operands) {
    // Before anything can start a thread, so that every thread inherits the mask.
    const sigset_t controls = BlockControlSignals();
    // Static, so the view outlives this call: the flush at the end of RunHeadless waits for the
    // screen for a limited time.
    static TerminalView view{STDOUT_FILENO, isatty(STDOUT_FILENO) == 1};
    return RunHeadless(view, controls);
}

int Check(Operands) {
    const std::string file = kSettingsFile;
    const SettingsCheck check = CheckSettings(file, RunningServerPid());
    const bool colour = isatty(STDERR_FILENO) == 1;
    for (const std::string& failure : check.failures)
        Say(STDERR_FILENO, "kestavord: " + TerminalLine(ColourOf(LogKind::System), failure, colour));
    const std::string port = std::to_string(check.port);
    Say(STDERR_FILENO, check ? "kestavord: " + file + " とテンプレートに問題はありません (ポート " + port +
                                   " は試していません)\n"
                             : "kestavord: " + file + ": 起動できない問題が見つかりました\n");
    return check ? 0 : 1;
}

int Help(Operands) {
    std::string text = UsageLine();
    for (const Command& command : kCommands) {
        const std::string form = command.word ? CommandForm(command) : "(引数なし)";
        // Columns as a terminal shows them: a Japanese character takes two.
        std::size_t width = 0;
        for (unsigned char byte : form) width += byte < 0x80 ? 1 : (byte & 0xC0) == 0xC0 ? 2 : 0;
        text += "  " + form + std::string(width < 24 ? 24 - width : 1, ' ') +
                command.help + "\n";
    }
    Say(STDOUT_FILENO, text);
    return 0;
}

int Version(Operands) {
    Say(STDOUT_FILENO, "kestavord " KESTAVOR_VERSION "\n");
    return 0;
}

const Command* Find(const char* word) {
    for (const Command& command : kCommands) {
        if (word == nullptr ? command.word == nullptr
                            : command.word != nullptr && std::string_view(word) == command.word)
            return &command;
        if (word != nullptr && command.alias != nullptr && std::string_view(word) == command.alias)
            return &command;
    }
    return nullptr;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    const char* word = argc > 1 ? argv[1] : nullptr;
    const Operands operands(argv + (argc > 1 ? 2 : 1), static_cast<std::size_t>(argc > 1 ? argc - 2 : 0));
    const Command* command = Find(word);
    std::string what;
    if (command == nullptr) what = std::string("知らない引数です: ") + word;
    else if (static_cast<int>(operands.size()) != command->operandCount)
        what = "引数の数が違います: " + CommandForm(*command);
    else if (command->takes != nullptr) command->takes(operands, what);
    if (!what.empty()) {
        Say(STDERR_FILENO, "kestavord: " + what + "\n" + UsageLine());
        return kUsageStatus;
    }
    return command->run(operands);
}
