// Saving the settings file when things go wrong, and twice in a row. A save is run in a
// forked child that is cut short: by a file-size limit that stops its write part-way
// (with and without the SIGXFSZ that kills it), or by SIGKILL once it has reported
// being in the middle of the write; the settings file must then hold the old bytes or a
// complete new version, never a torn one. And two saves of the options must keep every
// hand-written line.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "platform/profile.h"
#include "support/test_support.h"

namespace {

// A file as an operator leaves it: notes, blank lines, CR LF, odd spacing and case,
// Shift_JIS text, keys the program does not know, and a LogPath in another section.
const std::string kHandWritten =
    "; Kestavor settings \x83T\x81[\x83o\x81[\r\n"  // サーバー
    "\r\n"
    "[Server]\r\n"
    "Port = 8080\r\n"
    "LogPath=not-the-option.log\r\n"
    "# another note\r\n"
    "[option]\r\n"
    "  SystemLogD=0\r\n"
    "Unknown=kept\r\n"
    "TalkLogF=1\r\n"
    "; a note inside the section\r\n"
    "LogPath=old.log\r\n"
    "\r\n"
    "[Template]\r\n"
    "Log=\x83\x8D\x83O.html\r\n"  // ログ
    "Root=Root.html";  // no line end at the very end

std::vector<std::string> Lines(const std::string& file) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < file.size()) {
        std::size_t end = file.find('\n', at);
        if (end == std::string::npos) end = file.size();
        std::string line = file.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// Forks a child that runs `save`, stops it as `stop` says and reaps it.
template <typename Save, typename Stop>
int InChild(Save save, Stop stop) {
    pid_t child = fork();
    if (child == 0) {
        save();
        _exit(0);
    }
    stop(child);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

struct SizeLimit {
    const char* label;
    long bytesLeft;  // the limit, counted back from the new file's size
    bool killedBySignal;
};

class LimitedSave : public ::testing::TestWithParam<SizeLimit> {};

TEST_P(LimitedSave, LeavesTheOldFileWhole) {
    TempDir dir;
    std::string path = dir.File("Kestavor.ini");
    WriteFile(path, kHandWritten);
    std::string value(3000, 'p');  // so the new file is far larger than the old one
    std::string scratch = dir.File("size-probe.ini");
    WriteFile(scratch, kHandWritten);
    ASSERT_TRUE(ProfileWriteText(scratch, "Option", {{"LogPath", value.c_str()}}));
    long newSize = static_cast<long>(ReadFile(scratch).size());
    const SizeLimit& limit = GetParam();

    int status = InChild(
        [&] {
            if (!limit.killedBySignal) signal(SIGXFSZ, SIG_IGN);
            rlim_t bytes = static_cast<rlim_t>(std::max(0L, newSize - limit.bytesLeft));
            rlimit cap{bytes, bytes};
            setrlimit(RLIMIT_FSIZE, &cap);
            _exit(ProfileWriteText(path, "Option", {{"LogPath", value.c_str()}}) ? 0 : 1);
        },
        [](pid_t) {});

    if (limit.killedBySignal) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the save claimed success";
    }
    EXPECT_EQ(ReadFile(path), kHandWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, LimitedSave,
    ::testing::Values(SizeLimit{"NothingFits", 1L << 20, false}, SizeLimit{"HalfFits", 1500, false},
                      SizeLimit{"AllButOneByte", 1, false}, SizeLimit{"KilledAtHalf", 1500, true},
                      SizeLimit{"KilledAtTheLastByte", 1, true}),
    [](const ::testing::TestParamInfo<SizeLimit>& param) { return std::string(param.param.label); });

// Where a killed save stopped: the descriptor the child's SIGXFSZ handler reports on.
int midWriteReport = -1;

// Runs inside the write that met the file-size limit: tells the parent, then waits to
// be killed there.
void ReportMidWrite(int) {
    const char said = 'w';
    if (write(midWriteReport, &said, 1) < 0) _exit(3);
    for (;;) pause();
}

// The files in `dir` other than `keep`, with their sizes.
std::vector<std::pair<std::string, std::uintmax_t>> OtherFiles(const std::string& dir,
                                                                const std::string& keep) {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename() != keep) files.emplace_back(entry.path(), entry.file_size());
    }
    return files;
}

// A save killed part-way through writing the new file. The child's file-size limit stops
// the write after `written` bytes and raises SIGXFSZ; its handler says so through a
// pipe and waits, and only then the parent sends SIGKILL. The new file's remains, exactly
// `written` bytes, show where the kill landed; the settings file is the old version.
TEST(KilledSave, MidWriteLeavesTheOldVersionWhole) {
    TempDir dir;
    std::string path = dir.File("Kestavor.ini");
    std::string valueA(2000, 'a'), valueB(4000, 'b');
    WriteFile(path, kHandWritten);
    ASSERT_TRUE(ProfileWriteText(path, "Option", {{"LogPath", valueA.c_str()}}));
    const std::string withA = ReadFile(path);
    const long newSize = static_cast<long>(withA.size()) + 2000;  // with B instead of A

    for (long written : {0L, 1L, 4096L, newSize / 2, newSize - 1}) {
        SCOPED_TRACE(::testing::Message() << written << " of " << newSize << " bytes written");
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        bool said = false;
        int status = InChild(
            [&] {
                midWriteReport = pipeEnds[1];
                signal(SIGXFSZ, ReportMidWrite);
                rlimit cap{static_cast<rlim_t>(written), static_cast<rlim_t>(written)};
                setrlimit(RLIMIT_FSIZE, &cap);
                ProfileWriteText(path, "Option", {{"LogPath", valueB.c_str()}});
            },
            [&](pid_t child) {
                pollfd report{pipeEnds[0], POLLIN, 0};
                char got = 0;
                said = poll(&report, 1, 10000) == 1 && read(pipeEnds[0], &got, 1) == 1;
                kill(child, SIGKILL);
            });
        close(pipeEnds[0]);
        close(pipeEnds[1]);

        ASSERT_TRUE(said) << "the child never got into the write (exit status " << status << ")";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        const std::string now = ReadFile(path);
        EXPECT_TRUE(now == withA) << "the settings file is torn: " << now.size() << " bytes";
        const auto left = OtherFiles(dir.path, "Kestavor.ini");
        ASSERT_EQ(left.size(), 1u) << "no half-written new file beside it";
        EXPECT_EQ(left[0].second, static_cast<std::uintmax_t>(written));
        std::filesystem::remove(left[0].first);
    }
}

TEST(RepeatedSaves, KeepEveryHandWrittenLine) {
    TempDir dir;
    Settings settings;
    settings.filePath = dir.File("Kestavor.ini");
    WriteFile(settings.filePath, kHandWritten);

    settings.fileFlags[2] = 1;
    settings.lineLimit = -5;
    settings.logPath.Set("first.log");
    SaveOptionSettings(settings);
    std::string afterFirst = ReadFile(settings.filePath);
    SaveOptionSettings(settings);
    EXPECT_EQ(ReadFile(settings.filePath), afterFirst) << "an unchanged second save moved bytes";

    settings.screenFlags[0] = 1;
    settings.lineLimit = 50;
    settings.logPath.Set("second.log");
    SaveOptionSettings(settings);
    std::string saved = ReadFile(settings.filePath);

    // Every hand-written line other than the Option keys' is still there, in order.
    const std::string optionKeys[] = {"SystemLogD", "EntryLogD", "TalkLogD", "SystemLogF",
                                      "EntryLogF", "TalkLogF", "LineLimit", "LogPath"};
    std::vector<std::string> now = Lines(saved);
    std::size_t at = 0;
    bool inOption = false;
    for (const std::string& line : Lines(kHandWritten)) {
        if (!line.empty() && line[0] == '[') inOption = line == "[option]";
        bool optionKey = false;
        for (const std::string& key : optionKeys) {
            optionKey = optionKey || (inOption && line.find(key + "=") != std::string::npos);
        }
        if (optionKey) continue;
        while (at < now.size() && now[at] != line) ++at;
        ASSERT_LT(at, now.size()) << "lost or moved: '" << line << "'\n" << saved;
        ++at;
    }

    // Each Option key once, with the value of the last save; the [Server] LogPath untouched.
    const std::pair<const char*, const char*> expected[] = {
        {"SystemLogD", "1"}, {"EntryLogD", "1"}, {"TalkLogD", "1"}, {"SystemLogF", "0"},
        {"EntryLogF", "0"}, {"TalkLogF", "1"}, {"LineLimit", "50"}, {"LogPath", "second.log"}};
    for (auto [key, value] : expected) {
        char out[300];
        ProfileReadText(settings.filePath, "Option", key, "missing", out, sizeof out);
        EXPECT_STREQ(out, value) << key;
        std::size_t count = 0;
        for (const std::string& line : now) {
            std::size_t keyAt = line.find(std::string(key) + "=");
            count += keyAt != std::string::npos && keyAt == line.find_first_not_of(' ');
        }
        EXPECT_EQ(count, std::string(key) == "LogPath" ? 2u : 1u) << key << "\n" << saved;
    }
    char server[300];
    ProfileReadText(settings.filePath, "Server", "LogPath", "missing", server, sizeof server);
    EXPECT_STREQ(server, "not-the-option.log");
}

}  // namespace
