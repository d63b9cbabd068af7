// The sample installation in site/: pages a browser reads as Shift_JIS and whose tags
// the renderer fills, and a settings file that moves the port and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/settings.h"
#include "daemon.h"
#include "support/room_shortcuts.h"
#include "support/test_support.h"

namespace {

std::string SitePath(const std::string& name) { return SourceDir() + "/site/" + name; }

const char* const kTemplates[] = {"Log", "Root", "Talk", "Entrance"};

TEST(Site, PagesAreShiftJisAndDeclareIt) {
    for (const char* name : kTemplates) {
        std::string page = ReadFile(SitePath(std::string(name) + ".html"));
        ASSERT_FALSE(page.empty()) << name;
        EXPECT_TRUE(DecodesAsCp932(page)) << name;
        EXPECT_EQ(page.find('\0'), std::string::npos) << name;  // would end the page early
        EXPECT_NE(page.find("<meta charset=\"Shift_JIS\">"), std::string::npos) << name;
        EXPECT_NE(page.find("<meta name=\"viewport\""), std::string::npos) << name;
    }
    EXPECT_TRUE(DecodesAsCp932(ReadFile(SitePath("Kestavor.ini"))));
}

// An unclosed tag ends the page where it opens, and an unknown one sends nothing.
TEST(Site, EveryTagIsClosedAndNamesAField) {
    for (const char* name : kTemplates) {
        std::string page = ReadFile(SitePath(std::string(name) + ".html"));
        for (std::size_t open = page.find("<!--%"); open != std::string::npos;
             open = page.find("<!--%", open + 1)) {
            std::size_t close = page.find("%-->", open + 5);
            ASSERT_NE(close, std::string::npos) << name;
            std::string tag = page.substr(open + 5, close - open - 5);
            EXPECT_TRUE(tag == "Name" || tag == "Msg" || tag == "Col" || tag == "Log" ||
                        tag == "Pass")
                << name << ": " << tag;
        }
    }
    EXPECT_NE(ReadFile(SitePath("Log.html")).find("<!--%Log%-->"), std::string::npos);
    // The form carries the name on as the room gave it, with a trip's pass, not its secret.
    EXPECT_NE(ReadFile(SitePath("Talk.html"))
                  .find("<input type=\"hidden\" name=\"Name\" value=\"<!--%Pass%-->\">"),
              std::string::npos);
}

// Each colour the Talk page offers has its chip there and its light and dark rendering
// in the log, which shows any other colour as plain text.
TEST(Site, EveryColourOfferedIsStyledInTheLog) {
    std::string talk = ReadFile(SitePath("Talk.html"));
    std::string log = ReadFile(SitePath("Log.html"));
    std::vector<std::string> palette = SitePalette();
    EXPECT_EQ(palette.size(), 6u);
    for (const std::string& colour : palette) {
        EXPECT_NE(talk.find(".chip input[value=\"" + colour + "\"]+span{--c:var(--"),
                  std::string::npos) << colour;
        EXPECT_NE(log.find(".lines font[color=\"" + colour + "\" i]{color:var(--"),
                  std::string::npos) << colour;
    }
    EXPECT_NE(log.find(".lines font[color]{color:var(--text)}"), std::string::npos);
}

TEST(Site, SettingsFileChangesThePortAndTimesTheRecords) {
    Settings site;
    site.filePath = SitePath("Kestavor.ini");
    LoadOptionSettings(site);
    LoadServerSettings(site);
    Settings builtIn;

    EXPECT_EQ(site.port.load(), 8080);
    EXPECT_EQ(site.session.load(), builtIn.session.load());
    EXPECT_EQ(site.timeout.load(), builtIn.timeout.load());
    EXPECT_EQ(*site.entryMessage.Get(), *builtIn.entryMessage.Get());
    EXPECT_EQ(*site.colorMessage.Get(), *builtIn.colorMessage.Get());
    EXPECT_EQ(*site.noColorMessage.Get(), *builtIn.noColorMessage.Get());
    for (int kind = 0; kind < 3; ++kind) {
        EXPECT_EQ(site.screenFlags[kind].load(), builtIn.screenFlags[kind].load()) << kind;
        EXPECT_EQ(site.fileFlags[kind].load(), builtIn.fileFlags[kind].load()) << kind;
    }
    EXPECT_EQ(site.lineLimit.load(), builtIn.lineLimit.load());
    EXPECT_EQ(*site.logPath.Get(), *builtIn.logPath.Get());
    EXPECT_EQ(builtIn.logTimeStamp.load(), 0);
    EXPECT_EQ(site.logTimeStamp.load(), 1);

    for (const char* name : kTemplates) {
        char file[kFileNameBufferSize];
        TemplateFileName(site, name, file);
        EXPECT_TRUE(std::filesystem::exists(SitePath(file))) << name << " -> " << file;
    }
}

}  // namespace
