// The settings record against its file: defaults with no file, which keys are read at
// which moment, the limits of the texts, and what a save writes.
#include "config/settings.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "support/room_shortcuts.h"
#include "support/test_support.h"

namespace {

struct SettingsFile : ::testing::Test {
    TempDir dir;
    std::unique_ptr<Settings> settings = std::make_unique<Settings>();
    SettingsFile() { settings->filePath = dir.File("Kestavor.ini"); }
    void Write(std::string_view bytes) { WriteFile(settings->filePath, bytes); }
    std::string Template(const char* name) {
        char out[kFileNameBufferSize];
        TemplateFileName(*settings, name, out);
        return out;
    }
};

TEST_F(SettingsFile, NoFileKeepsTheBuiltInDefaults) {
    LoadOptionSettings(*settings);
    LoadServerSettings(*settings);
    const Settings& s = *settings;
    EXPECT_EQ(s.port, 80);
    EXPECT_EQ(s.session, 50);
    EXPECT_EQ(s.timeout, 60);
    EXPECT_EQ(*s.entryMessage.Get(), "[\x93\xFC\x8E\xBA] %s <FONT SIZE=1>%s</FONT>");
    EXPECT_EQ(*s.colorMessage.Get(), "<FONT COLOR=\"%s\">%s &gt %s</FONT> <FONT SIZE=1>%s</FONT>");
    EXPECT_EQ(*s.noColorMessage.Get(), "%s &gt %s <FONT SIZE=1>%s</FONT>");
    for (int kind = 0; kind < 3; ++kind) {
        EXPECT_EQ(s.screenFlags[kind], 1) << kind;
        EXPECT_EQ(s.fileFlags[kind], 0) << kind;
    }
    EXPECT_EQ(s.lineLimit, 0);
    EXPECT_EQ(*s.logPath.Get(), "");
    for (const char* name : {"Log", "Root", "Talk", "Entrance"})
        EXPECT_EQ(Template(name), std::string(name) + ".html");
}

TEST_F(SettingsFile, EachSectionIsReadAtItsOwnMoment) {
    Write("[Server]\nPort=8080\nTimeout=5\n[Format]\nEntryMessage=in %s\n"
          "[Option]\nLineLimit=-5\nTalkLogF=1\nLogPath=  'kestavor.log'  \n");
    LoadOptionSettings(*settings);
    EXPECT_EQ(settings->port, 80);  // "Server" waits for the next server start
    EXPECT_EQ(*settings->entryMessage.Get(), kDefaultEntryMessage);
    EXPECT_EQ(settings->lineLimit, -5);
    EXPECT_EQ(settings->fileFlags[2], 1);
    EXPECT_EQ(settings->fileFlags[0], 0);
    EXPECT_EQ(*settings->logPath.Get(), "kestavor.log");

    LoadServerSettings(*settings);
    EXPECT_EQ(settings->port, 8080);
    EXPECT_EQ(settings->timeout, 5);
    EXPECT_EQ(settings->session, 50);
    EXPECT_EQ(*settings->entryMessage.Get(), "in %s");

    // Keys removed between two starts leave the values read at the earlier one.
    Write("[Server]\nSession=3\n");
    LoadServerSettings(*settings);
    EXPECT_EQ(settings->port, 8080);
    EXPECT_EQ(settings->session, 3);
    EXPECT_EQ(*settings->entryMessage.Get(), "in %s");
}

// Unlike the other keys, a BindAddress or TrustedProxy removed from the file goes back to
// empty (every IPv4 address; no proxy trusted).
TEST_F(SettingsFile, BindAddressAndTrustedProxyAreReadAtEveryStartAndMissingMeansEmpty) {
    const struct {
        const char* key;
        SharedText Settings::*field;
    } keys[] = {{"BindAddress", &Settings::bindAddress}, {"TrustedProxy", &Settings::trustedProxy}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        const SharedText& field = (*settings).*(k.field);
        LoadServerSettings(*settings);
        EXPECT_EQ(*field.Get(), "");
        Write(std::string("[Server]\n") + k.key + " = ::1 \n");
        LoadOptionSettings(*settings);
        EXPECT_EQ(*field.Get(), "");
        LoadServerSettings(*settings);
        EXPECT_EQ(*field.Get(), "::1");
        Write("[Server]\nPort=81\n");
        LoadServerSettings(*settings);
        EXPECT_EQ(*field.Get(), "");
        const std::string longValue = "127.0.0.1" + std::string(2000, '1');
        Write(std::string("[Server]\n") + k.key + "=" + longValue + "\n");
        LoadServerSettings(*settings);
        EXPECT_NE(*field.Get(), "127.0.0.1");  // never cut into an address
    }
}

// A start or reset takes the file only when it can be read and still has the [Server]
// section the file taken before had; otherwise every value in force stays, BindAddress
// above all (missing, it would listen on every address).
TEST_F(SettingsFile, AFileThatCannotBeTakenKeepsTheValuesInForce) {
    using Kept = SettingsRead::Kept;
    const std::string good = "[Server]\nPort=8081\nBindAddress=127.0.0.1\n"
                             "[Format]\nEntryMessage=in %s\n";
    struct Case {
        const char* name;
        std::string file;  // empty: no file; "/": a directory in its place
        Kept kept;
        std::string reason;
    };
    const Case cases[] = {
        {"moved away", "", Kept::Unreadable, std::strerror(ENOENT)},
        {"a directory", "/", Kept::Unreadable, std::strerror(EISDIR)},
        {"emptied, as a rewrite in place begins", "\n", Kept::ServerSectionGone, ""},
        {"cut before [Server]", "; Kestavor chat server settings\n", Kept::ServerSectionGone, ""},
        {"only [Option], as a save makes it", "[Option]\nLineLimit=1\n", Kept::ServerSectionGone, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(good);
        ASSERT_TRUE(LoadServerSettings(*settings));
        std::filesystem::remove_all(settings->filePath);
        if (c.file == "/") std::filesystem::create_directory(settings->filePath);
        else if (!c.file.empty()) Write(c.file);
        const SettingsRead read = LoadServerSettings(*settings);
        EXPECT_EQ(read.kept, c.kept);
        EXPECT_EQ(read.reason, c.reason);
        EXPECT_EQ(read.file, settings->filePath);
        EXPECT_EQ(settings->port, 8081);
        EXPECT_EQ(*settings->bindAddress.Get(), "127.0.0.1");
        EXPECT_EQ(*settings->entryMessage.Get(), "in %s");
        std::filesystem::remove_all(settings->filePath);
    }

    // A byte order mark before [Server] hides nothing.
    Write("\xEF\xBB\xBF[Server]\r\nPort=8082\r\nBindAddress=::1\r\n");
    EXPECT_TRUE(LoadServerSettings(*settings));
    EXPECT_EQ(settings->port, 8082);
    EXPECT_EQ(*settings->bindAddress.Get(), "::1");
}

// The first start has nothing to keep but the built-in defaults: a file without [Server]
// is taken, and no file leaves the defaults (and says why).
TEST_F(SettingsFile, TheFirstStartTakesAnyReadableFile) {
    const SettingsRead none = LoadServerSettings(*settings);
    EXPECT_EQ(none.kept, SettingsRead::Kept::Unreadable);
    EXPECT_EQ(settings->port, 80);
    Write("[Format]\nEntryMessage=in %s\n");
    EXPECT_TRUE(LoadServerSettings(*settings));
    EXPECT_EQ(*settings->entryMessage.Get(), "in %s");
    EXPECT_EQ(settings->port, 80);
}

// The refusal file is named at every start; a key removed or emptied is the default.
TEST_F(SettingsFile, RefusalFileIsReadAtEveryStartAndMissingOrEmptyMeansTheDefault) {
    const struct {
        const char* file;
        const char* read;
    } cases[] = {{"[Server]\nRefusalFile = /var/lib/kestavor/refused.txt\n",
                  "/var/lib/kestavor/refused.txt"},
                 {"[Server]\nPort=81\n", "refused.txt"},
                 {"[Server]\nRefusalFile=\n", "refused.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        settings->refusalFile.Set("earlier.txt");
        Write(c.file);
        LoadServerSettings(*settings);
        EXPECT_EQ(*settings->refusalFile.Get(), c.read);
    }
}

TEST_F(SettingsFile, LongTextsAreCut) {
    const std::string long2000(2000, 'c');
    Write("[Format]\nColorMessage=" + long2000 + "\n[Option]\nLogPath=" + long2000 +
          "\n[Template]\nRoot=" + long2000 + "\nLog=MyLog.html\n");
    LoadOptionSettings(*settings);
    LoadServerSettings(*settings);
    EXPECT_EQ(*settings->colorMessage.Get(), long2000.substr(0, kFormatLimit));
    EXPECT_EQ(*settings->logPath.Get(), long2000.substr(0, kPathLimit));
    EXPECT_EQ(Template("Root"), long2000.substr(0, kPathLimit));
    EXPECT_EQ(Template("log"), "MyLog.html");
    EXPECT_EQ(Template("Talk"), "Talk.html");

    // LogPath ends after a whole character: a double-byte one across the limit goes.
    struct Case {
        std::string value, kept;
    };
    const std::string a258(258, 'a');
    const Case cases[] = {
        {a258 + "\x95\\" + "zz", a258},              // 表 would take bytes 259 and 260
        {a258 + "b\x95\\", a258 + "b"},              // ends at 259 exactly
        {std::string(257, 'a') + "\x95\\z", std::string(257, 'a') + "\x95\\"},
        {a258 + "\x81" + "!", a258 + "\x81"},          // "!" is no trail byte: 0x81 stands alone
    };
    for (const Case& c : cases) {
        Write("[Option]\nLogPath=" + c.value + "\n");
        settings->logPath.Set("");
        LoadOptionSettings(*settings);
        EXPECT_EQ(*settings->logPath.Get(), c.kept) << c.value.substr(255);
    }
}

TEST_F(SettingsFile, SaveWritesTheEightOptionKeysInOrder) {
    settings->screenFlags[1] = 0;
    settings->fileFlags[0] = 7;
    SaveOptionSettings(*settings);
    EXPECT_EQ(ReadFile(settings->filePath),
              "[Option]\nSystemLogD=1\nEntryLogD=0\nTalkLogD=1\n"
              "SystemLogF=7\nEntryLogF=0\nTalkLogF=0\nLineLimit=0\nLogPath=\n");
}

// A file-size limit that the whole save passes but its first keys do not: saved key by
// key, those keys would reach the file and the rest not.
TEST_F(SettingsFile, SaveWritesAllEightKeysOrNone) {
    Write("[Option]\nLineLimit=3\n");
    settings->fileFlags[2] = 1;
    settings->logPath.Set("talk.log");
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
    rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit saved = limit;
    limit.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const ProfileWriteResult tooBig = SaveOptionSettings(*settings);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(tooBig);
    EXPECT_EQ(tooBig.file, settings->filePath);
    EXPECT_EQ(tooBig.reason, std::strerror(EFBIG));
    EXPECT_EQ(ReadFile(settings->filePath), "[Option]\nLineLimit=3\n");

    const ProfileWriteResult written = SaveOptionSettings(*settings);
    EXPECT_TRUE(written) << written.reason;
    EXPECT_EQ(ReadFile(settings->filePath),
              "[Option]\nLineLimit=0\nSystemLogD=1\nEntryLogD=1\nTalkLogD=1\n"
              "SystemLogF=0\nEntryLogF=0\nTalkLogF=1\nLogPath=talk.log\n");
}

TEST_F(SettingsFile, SaveOverwritesHandEditsAndKeepsTheRest) {
    Write("; mine\r\n[Server]\r\nPort=8080\r\n\r\n[Option]\r\nLineLimit=3\r\nLogPath=old.log\r\n"
          "Extra=kept\r\n");
    LoadOptionSettings(*settings);
    ASSERT_EQ(settings->lineLimit, 3);
    // Edited by hand while the program runs: not read, then overwritten by the save.
    Write("; mine\r\n[Server]\r\nPort=8080\r\n\r\n[Option]\r\nLineLimit=99\r\nLogPath=old.log\r\n"
          "Extra=kept\r\n");
    settings->lineLimit = -5;
    settings->logPath.Set("C:\\\x83T.log");
    SaveOptionSettings(*settings);
    EXPECT_EQ(ReadFile(settings->filePath),
              "; mine\r\n[Server]\r\nPort=8080\r\n\r\n[Option]\r\nLineLimit=-5\r\n"
              "LogPath=C:\\\x83T.log\r\nExtra=kept\r\nSystemLogD=1\r\nEntryLogD=1\r\n"
              "TalkLogD=1\r\nSystemLogF=0\r\nEntryLogF=0\r\nTalkLogF=0\r\n");

    Settings reread;
    reread.filePath = settings->filePath;
    LoadOptionSettings(reread);
    EXPECT_EQ(reread.lineLimit, -5);
    EXPECT_EQ(*reread.logPath.Get(), "C:\\\x83T.log");
}

TEST_F(SettingsFile, GarbageFileLoadsWithoutHarm) {
    std::string garbage = "[Server\n=\n==\n[]\n[Option]]\nLineLimit==7\n[Format]\nEntryMessage=";
    std::uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        garbage += static_cast<char>(seed >> 24);
    }
    garbage += "\n[Option]\nLogPath=" + std::string(5000, 'p');
    Write(garbage);
    LoadOptionSettings(*settings);
    LoadServerSettings(*settings);
    EXPECT_LE(settings->entryMessage.Get()->size(), kFormatLimit);
    EXPECT_LE(settings->colorMessage.Get()->size(), kFormatLimit);
    EXPECT_LE(settings->noColorMessage.Get()->size(), kFormatLimit);
    EXPECT_EQ(*settings->logPath.Get(), std::string(kPathLimit, 'p'));
    EXPECT_LE(Template("Entrance").size(), kPathLimit);
    SaveOptionSettings(*settings);
    Settings reread;
    reread.filePath = settings->filePath;
    LoadOptionSettings(reread);
    EXPECT_EQ(reread.lineLimit, settings->lineLimit);
    EXPECT_EQ(*reread.logPath.Get(), *settings->logPath.Get());
}

}  // namespace
