// The settings file functions against hand-written files: what a read finds, and that
// a write changes exactly one line and nothing else, never leaving a broken file.
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// The default fallback is a text that no test file holds, which lets the tables tell an absent key
// from one that is present but empty.
std::string ReadText(const std::string& path, const char* section, const char* key,
                     const char* fallback = "<missing>", std::size_t size = 1024) {
    // The X fill leaves no stray zero bytes, so strlen below finds the terminator that the call
    // wrote and can be held against the returned length.
    std::vector<char> out(size + 1, 'X');
    const std::size_t length = ProfileReadText(path, section, key, fallback, out.data(), size);
    EXPECT_EQ(length, std::strlen(out.data())) << key;
    return out.data();
}

// Names of the files in `dir`, to see that no temporary file is left behind.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

constexpr const char* kReadFile =
    "Stray=before any section\n"
    "[Server]\n"
    "Port=8080\n"
    "[format]\n"
    "  EntryMessage  =   \"quoted  \"   \n"
    "Single='x'\n"
    "Mismatch=\"abc'\n"
    "Lone=\"\n"
    "Empty=\n"
    "Blank=   \t\n"
    "Inner=a = b\n"
    "; Commented=yes\n"
    "# Hashed=yes\n"
    "NoEquals\n"
    "[Broken\n"
    "Sjis=\x83T\x81[\x83o\x81[\n"
    "[Ints]\n"
    "neg=-5\n"
    "plus=+7\n"
    "garbage= 12abc\n"
    "letters=abc\n"
    "wrap=4294967295\n"
    "long=99999999999999999999\n"
    "big=2147483648\n"
    "most=2147483647\n"
    "least=-2147483648\n"
    "below=-2147483649\n"
    "sign=-\n"
    "quoted=\"42\"\n"
    "empty=\n";

TEST(ProfileRead, TextValues) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteFile(path, kReadFile);
    struct Case {
        const char* section;
        const char* key;
        std::string expected;
    };
    // Blanks around the value go first and one matching pair of quotes second, which is why the
    // two blanks inside "quoted  " survive. A lone or mismatched quote is no pair and stays in the
    // value.
    const std::vector<Case> cases = {
        {"Server", "Port", "8080"},
        {"SERVER", "port", "8080"},          // names ignore ASCII case
        {"Format", "ENTRYMESSAGE", "quoted  "},  // blanks around, then one pair of quotes
        {"Format", "Single", "x"},
        {"Format", "Mismatch", "\"abc'"},
        {"Format", "Lone", "\""},
        {"Format", "Empty", ""},            // present but empty is not missing
        {"Format", "Blank", ""},
        {"Format", "Inner", "a = b"},
        {"Format", "Commented", "<missing>"},
        {"Format", "; Commented", "<missing>"},
        {"Format", "Hashed", "<missing>"},
        {"Format", "NoEquals", "<missing>"},
        {"Format", "Sjis", "\x83T\x81[\x83o\x81["},  // a '[' line without ']' starts nothing
        {"Format", "Port", "<missing>"},
        {"Server", "Stray", "<missing>"},
        {"Nowhere", "Port", "<missing>"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadText(path, c.section, c.key), c.expected) << c.key;
    EXPECT_EQ(ReadText(dir.File("none.ini"), "Server", "Port", "80"), "80");
    EXPECT_EQ(ReadText(dir.path, "Server", "Port", "80"), "80");  // a directory reads as missing
}

TEST(ProfileRead, TextIsCutToTheCallersSize) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteFile(path, "[A]\nk=" + std::string(2000, 'v') + "\n");
    // The size counts the terminating zero: of 2000 bytes 1023 fit into 1024, and three into 4.
    // The fallback is cut by the same rule, so "fallback" in 5 becomes "fall".
    EXPECT_EQ(ReadText(path, "A", "k", "", 1024), std::string(1023, 'v'));
    EXPECT_EQ(ReadText(path, "A", "k", "", 4), "vvv");
    EXPECT_EQ(ReadText(path, "A", "k", "", 1), "");
    EXPECT_EQ(ReadText(path, "A", "missing", "fallback", 5), "fall");

    // The field's own storage as both fallback and destination.
    char field[8] = "current";
    EXPECT_EQ(ProfileReadText(path, "A", "missing", field, field, 5), 4u);
    EXPECT_STREQ(field, "curr");
    // The key exists here with a long value, yet a size of 0 must give length 0 and leave even the
    // first byte alone, with no terminator written.
    char empty[4] = "abc";
    EXPECT_EQ(ProfileReadText(path, "A", "k", "x", empty, 0), 0u);
    EXPECT_STREQ(empty, "abc");  // no room at all: nothing written
}

// Each value as the classic conversion reads it, and whether the number written fits in
// 32 signed bits (a Session of 99999999999 is refused, not taken wrapped).
TEST(ProfileRead, Integers) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteFile(path, kReadFile);
    struct Case {
        const char* key;
        int expected;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"neg", -5, true},           {"plus", 7, true},          {"garbage", 12, true},
        {"letters", 0, true},        {"wrap", -1, false},        {"long", 1661992959, false},
        {"big", INT_MIN, false},     {"most", INT_MAX, true},    {"least", INT_MIN, true},
        {"below", INT_MAX, false},   {"sign", 0, true},          {"quoted", 42, true},
        {"empty", 0, true},          {"missing", 33, true},
    };
    const ProfileFile file = ProfileReadFile(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ProfileReadInt(path, "ints", c.key, 33), c.expected);
        const ProfileNumber number = ProfileReadNumber(file, "ints", c.key);
        EXPECT_EQ(number.present, std::string(c.key) != "missing");
        if (number.present) {
            EXPECT_EQ(number.number.wrapped, c.expected);
            EXPECT_EQ(number.number.fits, c.fits);
        }
    }
    EXPECT_EQ(ProfileReadInt(dir.File("none.ini"), "Ints", "neg", 33), 33);
}

// A UTF-8 byte order mark at the very start, as an editor saving in UTF-8 writes it,
// hides no section; anywhere else its bytes are ordinary bytes. A write keeps it.
TEST(ProfileRead, AByteOrderMarkAtTheStartIsSkipped) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        std::string file;
        std::string port;  // [Server] Port as read
    };
    // In the last three rows the leftover bytes stand in front of '[', so the line is no section
    // header and Port belongs to no section.
    const Case cases[] = {
        {bom + "[Server]\r\nPort=8080\r\n", "8080"},
        {bom + "  [Server]\nPort=1\n", "1"},
        {bom + "; note\n[Server]\nPort=2\n", "2"},
        {"\n" + bom + "[Server]\nPort=3\n", "<missing>"},   // not at the start
        {"\xEF\xBB[Server]\nPort=4\n", "<missing>"},        // not a whole mark
        {bom + bom + "[Server]\nPort=5\n", "<missing>"},    // one mark only
    };
    for (const Case& c : cases) {
        WriteFile(path, c.file);
        EXPECT_EQ(ReadText(path, "Server", "Port"), c.port) << c.file;
        EXPECT_EQ(ProfileHasSection(ProfileReadFile(path), "server"), c.port != "<missing>") << c.file;
    }

    // The added Session line takes the CR LF that the file already uses.
    WriteFile(path, bom + "[Server]\r\nPort=8080\r\n");
    ASSERT_TRUE(ProfileWriteText(path, "Server", {{"Port", "81"}, {"Session", "2"}}));
    EXPECT_EQ(ReadFile(path), bom + "[Server]\r\nPort=81\r\nSession=2\r\n");
    // A file holding nothing but the mark counts as empty: the new section follows the mark
    // directly, with no blank line between them, and ends its lines with LF.
    WriteFile(path, bom);
    ASSERT_TRUE(ProfileWriteText(path, "A", {{"k", "v"}}));
    EXPECT_EQ(ReadFile(path), bom + "[A]\nk=v\n");
}

// One read of the file serves every key of a load, and says why it found nothing.
TEST(ProfileRead, AFileReadOnceSaysWhyItCouldNotBeRead) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteFile(path, "[A]\nk=1\n");
    // The returned object holds the content itself, so later lookups don't go back to the path.
    const ProfileFile file = ProfileReadFile(path);
    WriteFile(path, "[B]\n");  // rewritten after the read: the read keeps what it found
    EXPECT_EQ(file.error, 0);
    EXPECT_EQ(ProfileReadInt(file, "A", "k", 7), 1);
    EXPECT_TRUE(ProfileHasSection(file, "A"));
    EXPECT_FALSE(ProfileHasSection(file, "B"));

    struct Case {
        std::string path;
        int error;
    };
    std::filesystem::create_directory(dir.File("folder"));
    // A missing parent directory gives the same ENOENT as a missing file, while a directory in the
    // file's place is told apart by EISDIR. In each case lookups still work and return the
    // fallback.
    const Case cases[] = {{dir.File("none.ini"), ENOENT}, {dir.File("folder"), EISDIR},
                          {dir.File("none/a.ini"), ENOENT}};
    for (const Case& c : cases) {
        const ProfileFile unread = ProfileReadFile(c.path);
        EXPECT_EQ(unread.error, c.error) << c.path;
        EXPECT_FALSE(ProfileHasSection(unread, "A")) << c.path;
        EXPECT_EQ(ProfileReadInt(unread, "A", "k", 7), 7) << c.path;
    }
}

// Reading treats [A] and the later [a] as one section, but writing picks a single place: k changes
// only in its first line, and a new key goes to the end of the first [A] block, before [B].
TEST(ProfileRead, DuplicateSectionsAndKeysFirstWins) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteFile(path, "[A]\nk=1\nk=2\n[B]\nk=3\n[a]\nk=4\nj=5\n");
    EXPECT_EQ(ReadText(path, "A", "k"), "1");
    EXPECT_EQ(ReadText(path, "A", "j"), "5");  // the second [a] is part of the same section
    ASSERT_TRUE(ProfileWriteText(path, "A", {{"k", "9"}}));
    ASSERT_TRUE(ProfileWriteText(path, "A", {{"new", "n"}}));
    EXPECT_EQ(ReadFile(path), "[A]\nk=9\nk=2\nnew=n\n[B]\nk=3\n[a]\nk=4\nj=5\n");
}

// A file an operator edited by hand: CR LF lines, comments, blank lines, a line with no
// '=', Shift_JIS bytes, odd spacing and no line end after the last line.
constexpr const char* kHandEdited =
    "; Kestavor settings\r\n"
    "\r\n"
    "[Server]\r\n"
    "Port = 8080\r\n"
    "  ; the port above = the browsers' port\r\n"
    "\r\n"
    "[Format]\r\n"
    "EntryMessage=[\x93\xFC\x8E\xBA] %s\r\n"  // [入室] %s
    "free text line\r\n"
    "\r\n"
    "[Option]\r\n"
    "LineLimit=5\r\n"
    "LogPath=C:\\log.txt";

TEST(ProfileWrite, HandEditedFileKeepsEveryOtherByte) {
    const std::string original = kHandEdited;
    // Builds the expected file by swapping the first occurrence of a piece of the original. The
    // piece must occur there, since replace throws when find returns npos.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string bytes = original;
        bytes.replace(bytes.find(from), from.size(), to);
        return bytes;
    };
    struct Case {
        const char* name;
        const char* section;
        const char* key;
        const char* value;
        std::string expected;
    };
    // A changed line is rewritten whole, in the caller's spelling and without blanks: "Port =
    // 8080" becomes "port=81". The indented comment counts as a non-blank line, so Session lands
    // after it and the blank line before [Format] stays. Adding after the unfinished last line
    // first gives that line its CR LF, while replacing its value adds no line end.
    const std::vector<Case> cases = {
        {"existing key", "Option", "LineLimit", "-5", replaced("LineLimit=5\r\n", "LineLimit=-5\r\n")},
        {"key in other case", "server", "port", "81", replaced("Port = 8080\r\n", "port=81\r\n")},
        {"last line without line end", "Option", "LogPath", "\x83T", replaced("C:\\log.txt", "\x83T")},
        {"new key after the section's last non-blank line", "Server", "Session", "10",
         replaced("browsers' port\r\n", "browsers' port\r\nSession=10\r\n")},
        {"new key after a line without line end", "Option", "TalkLogD", "0",
         original + "\r\nTalkLogD=0\r\n"},
        {"new section", "Template", "Log", "MyLog.html",
         original + "\r\n[Template]\r\nLog=MyLog.html\r\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.File("Kestavor.ini");
        WriteFile(path, original);
        ASSERT_TRUE(ProfileWriteText(path, c.section, {{c.key, c.value}})) << c.name;
        EXPECT_EQ(ReadFile(path), c.expected) << c.name;
        EXPECT_EQ(ReadText(path, c.section, c.key), c.value) << c.name;
        EXPECT_EQ(ReadText(path, "Format", "EntryMessage"), "[\x93\xFC\x8E\xBA] %s") << c.name;
        // A leftover temporary file beside the settings would show up here as a second name.
        EXPECT_EQ(FilesIn(dir.path), std::vector<std::string>{"Kestavor.ini"}) << c.name;
    }
}

TEST(ProfileWrite, NewFileAndEmptyFile) {
    TempDir dir;
    const std::string path = dir.File("new.ini");
    // The mask is fixed so that the mode below can be known: 0666 without the bits of 022 is 0644.
    // The previous mask is restored because it belongs to the whole process.
    const mode_t previous = umask(022);
    ASSERT_TRUE(ProfileWriteText(path, "Option", {{"LineLimit", "0"}}));
    // An empty value is written as "LogPath=" and does not remove the key.
    ASSERT_TRUE(ProfileWriteText(path, "Option", {{"LogPath", ""}}));
    ASSERT_TRUE(ProfileWriteText(path, "Server", {{"Port", "80"}}));
    umask(previous);
    EXPECT_EQ(ReadFile(path), "[Option]\nLineLimit=0\nLogPath=\n[Server]\nPort=80\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);  // as a file created in the ordinary way

    const std::string empty = dir.File("empty.ini");
    WriteFile(empty, "");
    ASSERT_TRUE(ProfileWriteText(empty, "A", {{"k", "v"}}));
    EXPECT_EQ(ReadFile(empty), "[A]\nk=v\n");
}

TEST(ProfileWrite, KeepsThePermissionBits) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteFile(path, "[A]\nk=1\n");
    // 0604 differs from the 0644 that a new file gets under a mask of 022, so a write that
    // replaced the file without copying its mode would be noticed.
    ASSERT_EQ(chmod(path.c_str(), 0604), 0);
    ASSERT_TRUE(ProfileWriteText(path, "A", {{"k", "2"}}));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
}

TEST(ProfileWrite, RefusedWritesLeaveTheFileAsItWas) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    const std::string original = "[A]\nk=1\n";
    WriteFile(path, original);
    // A line break would turn one value into lines of their own.
    EXPECT_FALSE(ProfileWriteText(path, "A", {{"k", "2\n[Server]\nPort=1"}}));
    EXPECT_FALSE(ProfileWriteText(path, "A", {{"k\r", "2"}}));
    EXPECT_FALSE(ProfileWriteText(path, "A\n", {{"k", "2"}}));
    EXPECT_EQ(ReadFile(path), original);
    // A path that is a directory is neither read nor replaced.
    EXPECT_FALSE(ProfileWriteText(dir.path, "A", {{"k", "2"}}));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path));
    EXPECT_EQ(FilesIn(dir.path), std::vector<std::string>{"a.ini"});
}

// Runs the write as an unprivileged user when the tests run as root, who could write
// into any directory. The write's reason comes back through a pipe.
ProfileWriteResult WriteWithoutPrivilege(const std::string& path, const char* value) {
    // Without root the directory's permissions already apply, so the write can run in this
    // process.
    if (geteuid() != 0) return ProfileWriteText(path, "A", {{"k", value}});
    int ends[2];
    if (pipe(ends) != 0) return {path, "no pipe"};
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        // The group has to change first, because after setuid the process no longer has the right
        // to change it.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const ProfileWriteResult result = ProfileWriteText(path, "A", {{"k", value}});
        // The two parts travel as one text and are split again at the first LF, which relies on
        // the path holding none.
        const std::string said = result.file + "\n" + result.reason;
        // _exit ends the child without running the exit handlers or flushing the buffers it
        // inherited from the test program.
        _exit(write(ends[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 1);
    }
    // The parent must close its own write end, or the read below would never see the end of the
    // pipe. Reading comes before waitpid so that the child can't get stuck on a full pipe while
    // the parent waits for it.
    close(ends[1]);
    const std::string said = ReadAll(ends[0]);
    close(ends[0]);
    int status = 0;
    // A failed fork or a child that did not exit with 0 gives a reason of its own, which can't
    // equal the EACCES text that the caller expects.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return {path, "the unprivileged writer did not report"};
    const std::size_t lf = said.find('\n');
    return {said.substr(0, lf), said.substr(lf + 1)};
}

TEST(ProfileWrite, UnwritableDirectoryLeavesTheOldFileIntactAndSaysWhy) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    const std::string original = "; keep me\n[A]\nk=1\n";
    WriteFile(path, original);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);  // the file itself is writable, its directory not
    // 0555 still lets every user list the directory and reach the file, but not create, rename or
    // remove entries. The refusal therefore comes from the directory and not from the file's own
    // mode.
    ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
    const ProfileWriteResult result = WriteWithoutPrivilege(path, "2");
    // Write permission comes back before the checks, so the directory isn't left read-only when
    // the test ends.
    chmod(dir.path.c_str(), 0755);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.file, path);
    EXPECT_EQ(result.reason, std::strerror(EACCES));
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(FilesIn(dir.path), std::vector<std::string>{"a.ini"});
}

TEST(ProfileWrite, SeveralKeysGoInAllOrNone) {
    TempDir dir;
    const std::string path = dir.File("a.ini");
    WriteFile(path, "[A]\r\nk=1\r\n[B]\r\nx=0\r\n");
    // The pairs apply in order within one write, so the second k wins over the first and the file
    // still has a single k line with 3.
    ASSERT_TRUE(ProfileWriteText(path, "A", {{"k", "2"}, {"new", "n"}, {"k", "3"}}));
    EXPECT_EQ(ReadFile(path), "[A]\r\nk=3\r\nnew=n\r\n[B]\r\nx=0\r\n");

    // One refused value refuses the whole write, and says why.
    const std::string before = ReadFile(path);
    // The first pair would be acceptable alone; k staying at 3 shows that nothing is written until
    // all pairs have passed.
    const ProfileWriteResult refused = ProfileWriteText(path, "A", {{"k", "4"}, {"j", "a\nb"}});
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.reason, std::strerror(EINVAL));
    EXPECT_EQ(ReadFile(path), before);

    const ProfileWriteResult directory = ProfileWriteText(dir.path, "A", {{"k", "2"}});
    EXPECT_EQ(directory.reason, std::strerror(EISDIR));
}

TEST(ProfileWrite, ASymbolicLinkStaysALinkAndItsTargetTakesTheValue) {
    struct Case {
        const char* name;
        // A leading '@' stands for the temporary directory, whose path is known only at run time:
        // "@/etc/real.ini" becomes that path followed by /etc/real.ini.
        std::vector<std::pair<std::string, std::string>> links;  // name -> what it holds
        std::string target;  // relative to the directory
        bool targetExists;
    };
    // In the two-link case "real.ini" is relative to etc, where the hop itself lies, and not to
    // the directory of Kestavor.ini.
    const Case cases[] = {
        {"relative link", {{"Kestavor.ini", "etc/real.ini"}}, "etc/real.ini", true},
        {"absolute link", {{"Kestavor.ini", "@/etc/real.ini"}}, "etc/real.ini", true},
        {"link to a link", {{"Kestavor.ini", "etc/hop.ini"}, {"etc/hop.ini", "real.ini"}},
         "etc/real.ini", true},
        {"link to a file not yet there", {{"Kestavor.ini", "etc/real.ini"}}, "etc/real.ini",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directory(dir.File("etc"));
        if (c.targetExists) WriteFile(dir.File(c.target), "; mine\n[A]\nk=1\n");
        if (c.targetExists) {
            ASSERT_EQ(chmod(dir.File(c.target).c_str(), 0640), 0);
        }
        for (const auto& [name, holds] : c.links) {
            const std::string text = holds[0] == '@' ? dir.path + holds.substr(1) : holds;
            ASSERT_EQ(symlink(text.c_str(), dir.File(name).c_str()), 0) << name;
        }
        const std::string link = dir.File("Kestavor.ini");
        const ProfileWriteResult result = ProfileWriteText(link, "A", {{"k", "2"}});
        ASSERT_TRUE(result) << result.reason;
        // The result names the file that was really written, not the link. Both paths are made
        // canonical because they may spell the same place differently, and the weak form also
        // accepts parts that do not exist.
        EXPECT_EQ(std::filesystem::weakly_canonical(result.file),
                  std::filesystem::weakly_canonical(dir.File(c.target)));
        struct stat info {};
        // lstat looks at the link itself, where stat would follow it and hide that a regular file
        // had taken its place.
        ASSERT_EQ(lstat(link.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        EXPECT_EQ(ReadFile(dir.File(c.target)),
                  c.targetExists ? "; mine\n[A]\nk=2\n" : "[A]\nk=2\n");
        ASSERT_EQ(stat(dir.File(c.target).c_str(), &info), 0);
        if (c.targetExists) {
            EXPECT_EQ(info.st_mode & 07777, 0640u);
        }
        std::vector<std::string> inEtc = FilesIn(dir.File("etc"));
        std::sort(inEtc.begin(), inEtc.end());
        // The number of links equals the expected number of files: one link leaves only real.ini
        // in etc, two leave hop.ini and real.ini. A stray temporary file would raise the count.
        EXPECT_EQ(inEtc.size(), c.links.size());  // the target, and the hop when there is one
    }

    // Links that lead round in a circle are refused with the system's reason.
    TempDir dir;
    ASSERT_EQ(symlink("b.ini", dir.File("a.ini").c_str()), 0);
    ASSERT_EQ(symlink("a.ini", dir.File("b.ini").c_str()), 0);
    EXPECT_EQ(ProfileWriteText(dir.File("a.ini"), "A", {{"k", "2"}}).reason, std::strerror(ELOOP));
}

}  // namespace
