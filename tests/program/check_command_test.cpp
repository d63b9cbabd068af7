// `kestavord --check` against files of a scratch site: each thing a start or reset would
// fail on or leave out, named as the log names it, and nothing bound.
#include "program/check_command.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/server_rig.h"
#include "support/test_support.h"

namespace {

// "ポート %d で起動できません: "
std::string CannotStart(int port) {
    return "\x83|\x81[\x83g " + std::to_string(port) +
           " \x82\xC5\x8BN\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1: ";
}
// "テンプレートを読み込めません: "
const std::string kTemplateUnread =
    "\x83" "e\x83\x93\x83v\x83\x8C\x81[\x83g\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1: ";
// "設定ファイルを読み込めません: "
const std::string kSettingsUnread =
    "\x90\xDD\x92\xE8\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1: ";
// " (今の設定のままです)"
// "拒否リスト %s を読み込めません: %s"
std::string RefusalUnread(const std::string& file, const std::string& reason) {
    return "\x8B\x91\x94\xDB\x83\x8A\x83X\x83g " + file +
           " \x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1: " + reason;
}
const std::string kKept = " (\x8D\xA1\x82\xCC\x90\xDD\x92\xE8\x82\xCC\x82\xDC\x82\xDC\x82\xC5\x82\xB7)";

TEST(CheckSettings, NamesWhatAStartWouldFailOnAndBindsNothing) {
    TempDir dir;
    const PortBlocker taken;  // a running server holds its port: never tried
    ASSERT_TRUE(taken.listening);
    const std::string ini = dir.File("Kestavor.ini");
    const std::string templates = "[Template]\r\nLog=" + dir.File("Log.html") + "\r\nRoot=" +
                                  dir.File("Root.html") + "\r\nTalk=" + dir.File("Talk.html") +
                                  "\r\nEntrance=" + dir.File("Entrance.html") + "\r\n";
    const std::string server = "[Server]\r\nPort=" + std::to_string(taken.port) + "\r\n";
    const std::string fifo = dir.File("fifo.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const std::string refusals = dir.File("refusals.txt");
    WriteFile(refusals, "192.0.2.0/24\n");
    struct Case {
        const char* name;
        std::string file;    // "/": a directory in its place; empty: none
        const char* removed; // a template file removed, or nullptr
        std::vector<std::string> failures;
    };
    const std::vector<Case> cases = {
        {"fine", server + templates, nullptr, {}},
        {"a byte order mark hides nothing", "\xEF\xBB\xBF" + server + "Session=0\r\n" + templates,
         nullptr,
         {CannotStart(taken.port) + "Session \x82\xAA 1 \x96\xA2\x96\x9E\x82\xC5\x82\xB7 (0)"}},
        {"no address", server + "BindAddress=localhost\r\n" + templates, nullptr,
         {CannotStart(taken.port) + "BindAddress localhost \x82\xCD IPv4 \x83\x41\x83h\x83\x8C"
          "\x83X\x82\xC5\x82\xE0 IPv6 \x83\x41\x83h\x83\x8C\x83X\x82\xC5\x82\xE0\x82\xA0\x82\xE8"
          "\x82\xDC\x82\xB9\x82\xF1"}},
        {"a template gone", server + templates, "Talk.html",
         {kTemplateUnread + dir.File("Talk.html") + ": " + std::strerror(ENOENT)}},
        {"no settings file", "", nullptr,
         {kSettingsUnread + ini + ": " + std::strerror(ENOENT) + kKept}},
        {"a directory", "/", nullptr,
         {kSettingsUnread + ini + ": " + std::strerror(EISDIR) + kKept}},
        // What the start's bind would refuse, tried with port 0 beside the running server.
        {"not this machine's address", server + "BindAddress=203.0.113.1\r\n" + templates, nullptr,
         {CannotStart(taken.port) + "bind 203.0.113.1: " + std::strerror(EADDRNOTAVAIL)}},
        {"a link-local address without its interface", server + "BindAddress=fe80::1\r\n" + templates,
         nullptr, {CannotStart(taken.port) + "bind fe80::1: " + std::strerror(EINVAL)}},
        // "Session 99999999999 は範囲外の数です"
        // The refusal file as a start's load reads it, never waited for: a start goes on
        // without its rules, as it goes on without a template.
        {"a FIFO for the refusal file", server + "RefusalFile=" + fifo + "\r\n" + templates, nullptr,
         {RefusalUnread(fifo, "Not a regular file")}},
        {"no folder for the refusal file", server + "RefusalFile=" + dir.File("gone/refusals.txt") +
                                               "\r\n" + templates,
         nullptr,
         {RefusalUnread(dir.File("gone/refusals.txt"),
                        "the folder " + dir.File("gone") + ": " + std::strerror(ENOENT))}},
        {"a refusal file without a problem", server + "RefusalFile=" + refusals + "\r\n" + templates,
         nullptr, {}},
        {"a Session out of range", server + "Session=99999999999\r\n" + templates, nullptr,
         {CannotStart(taken.port) +
          "Session 99999999999 \x82\xCD\x94\xCD\x88\xCD\x8AO\x82\xCC\x90\x94\x82\xC5\x82\xB7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"Log.html", "Root.html", "Talk.html", "Entrance.html"})
            WriteFile(dir.File(name), name);
        if (c.removed) std::filesystem::remove(dir.File(c.removed));
        std::filesystem::remove_all(ini);
        if (c.file == "/") std::filesystem::create_directory(ini);
        else if (!c.file.empty()) WriteFile(ini, c.file);
        const SettingsCheck check = CheckSettings(ini);
        EXPECT_EQ(check.failures, c.failures);
        EXPECT_EQ(static_cast<bool>(check), c.failures.empty());
    }
}

// Session against the descriptor limit of the server that would take the reset (read
// from /proc/PID/limits), or, with none running, the hard limit a start raises to.
TEST(CheckSettings, CountsSessionsAgainstTheRunningServersLimit) {
    TempDir dir;
    const std::string ini = dir.File("Kestavor.ini");
    for (const char* name : {"Log.html", "Root.html", "Talk.html", "Entrance.html"})
        WriteFile(dir.File(name), name);
    const std::string templates = "[Template]\r\nLog=" + dir.File("Log.html") + "\r\nRoot=" +
                                  dir.File("Root.html") + "\r\nTalk=" + dir.File("Talk.html") +
                                  "\r\nEntrance=" + dir.File("Entrance.html") + "\r\n";
    WriteFile(ini, "[Server]\r\nPort=1\r\nSession=100\r\n" + templates);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_GT(saved.rlim_max, 1000u);
    EXPECT_TRUE(CheckSettings(ini)) << "a start would raise its limit to the hard one";
    rlimit tight = saved;
    tight.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const SettingsCheck check = CheckSettings(ini, getpid());  // a server whose limit is 64
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(check.failures.size(), 1u);
    // "Session 100 にはファイル記述子が足りません (上限 64, 必要 "
    const std::string tooFew = CannotStart(1) + "Session 100 \x82\xC9\x82\xCD\x83t\x83@\x83" "C\x83\x8B"
                               "\x8BL\x8Fq\x8Eq\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1 "
                               "(\x8F\xE3\x8C\xC0 64, \x95K\x97v ";
    EXPECT_EQ(check.failures[0].substr(0, tooFew.size()), tooFew) << check.failures[0];
}

}  // namespace
