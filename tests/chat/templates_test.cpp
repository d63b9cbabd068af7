#include "chat/templates.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/form_fields.h"
#include "chat/message_ring.h"
#include "support/room_shortcuts.h"
#include "support/test_support.h"

namespace {

// With fewer than twenty messages a log tag fills up with bare breaks, so a single message is
// followed by Breaks(19).
std::string Breaks(int count) {
    std::string breaks;
    for (int i = 0; i < count; ++i) breaks += "<BR>\r\n";
    return breaks;
}

using Form = TestForm;

std::string Render(MessageRing& ring, const char* text, Form form = {}) {
    return RenderedPage(ring, CutIntoPieces(text), form.Fields());
}

TEST(RenderPage, TagsAreReplacedByTheirKeyword) {
    auto ring = std::make_unique<MessageRing>();
    PushMessage(*ring, "line");
    struct Case {
        const char* text;
        Form form;
        std::string body;
    };
    const Form taro{"taro", "hi", "red"};
    const std::vector<Case> cases = {
        {"Hello <!--%Name%-->!", taro, "Hello taro!"},
        {"Hello <!--%Name%-->!", {}, "Hello !"},
        {"Hello <!--%Name%-->!", {"a<b"}, "Hello a&lt;b!"},
        {"[<!--%Msg%-->|<!--%Col%-->]", {"n", "\"&\"", "<red>"},
         "[&quot;&amp;&quot;|&lt;red&gt;]"},
        {"<!--%N%-->,<!--%Na%-->,<!--%Nam%-->,<!--%%-->", taro, "taro,taro,taro,taro"},
        {"<!--%M%-->,<!--%Ms%-->,<!--%C%-->,<!--%Co%-->", taro, "hi,hi,red,red"},
        {"<!--%Names%-->y", taro, "y"},
        {"<!--%P%-->,<!--%Pass%-->,<!--%Passes%-->", taro, "taro,taro,"},  // no trip: the Name
        {"<!--%name%-->|<!--%Msgs%-->|<!--%x%-->", taro, "||"},
        {"<!--%Name%--><!--%Msg%-->", taro, "tarohi"},
        {"<!--%L%-->", taro, "line<BR>\r\n" + Breaks(19)},
        {"a <!-- comment --> b", taro, "a <!-- comment --> b"},
        {"a<!--%-->b%-->c", taro, "ac"},  // the closing marker is sought after the opening
        {"100% <!--<!--%Name%--> %", taro, "100% <!--taro %"},
        {"<!--%Name%%-->|%<!--%Msg%-->", taro, "|%hi"},
        {"x<!--%Name", taro, "x"},
        {"x<!--%Name%->y", taro, "x"},
        {"<!--%Name%-->x<!--%Msg", taro, "tarox"},
        {"", taro, ""},
        {nullptr, taro, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(absent)");
        EXPECT_EQ(Render(*ring, c.text, c.form), c.body);
    }
}

TEST(RenderPage, LogTagOnAnEmptyRingIsTwentyBreaks) {
    auto ring = std::make_unique<MessageRing>();
    EXPECT_EQ(Render(*ring, "<<!--%Log%-->>"), "<" + Breaks(20) + ">");
}

TEST(RenderPage, PagesLargerThanTheBufferArriveWholeAndInOrder) {
    auto ring = std::make_unique<MessageRing>();
    for (int i = 0; i < 20; ++i) PushMessage(*ring, std::string(1000, 'A' + i).c_str());
    std::string text;
    std::string body;
    std::string block;
    for (int i = 19; i >= 0; --i) block += std::string(1000, 'A' + i) + "<BR>\r\n";
    for (int i = 0; i < 3000; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        text += line + "<!--%Name%-->\n";
        body += line + "a&amp;b\n";
        if (i % 1000 == 500) {
            text += "<!--%Log%-->";
            body += block;
        }
    }
    const std::string page = Render(*ring, text.c_str(), {"a&b"});
    ASSERT_EQ(page.size(), body.size());
    EXPECT_TRUE(page == body);
}

class LoadTemplatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.filePath = dir.File("Kestavor.ini");
        std::filesystem::create_directory(dir.File("folder"));
        // The length is given because a plain literal would end at the zero byte: 6 + 1 + 5 = 12
        // bytes reach the file.
        WriteFile(dir.File("log.html"), std::string("before\0after", 12));
        WriteFile(dir.File("talk.html"), "");
        WriteFile(dir.File("entrance.html"), "E<!--%Name%-->\r\n");
        WriteFile(settings.filePath, "[Template]\r\n"
                                     "Log=" + dir.File("log.html") + "\r\n"
                                     "Root=" + dir.File("missing.html") + "\r\n"
                                     "Talk=" + dir.File("talk.html") + "\r\n"
                                     "Entrance=" + dir.File("entrance.html") + "\r\n");
    }

    // The store takes its texts as owned character arrays, so a literal is copied, with one byte
    // more for the closing zero.
    static std::unique_ptr<char[]> Text(const char* bytes) {
        auto text = std::make_unique<char[]>(std::strlen(bytes) + 1);
        std::strcpy(text.get(), bytes);
        return text;
    }

    // What a page request gets from the stored template: its pieces, filled.
    std::string Served(TemplateId id, Form form = {}) {
        return RenderedPage(*ring, *TemplatePieces(store, id), form.Fields());
    }

    TempDir dir;
    Settings settings;
    TemplateStore store;
    std::unique_ptr<MessageRing> ring = std::make_unique<MessageRing>();
};

TEST_F(LoadTemplatesTest, ReadsEachNamedFileAndMarksTheOthersAbsent) {
    for (int i = 0; i < kTemplateCount; ++i)
        SetTemplateText(store, static_cast<TemplateId>(i), Text("stale"));
    LoadTemplates(store, settings);

    EXPECT_EQ(Served(TemplateId::Log), "before");  // served up to the zero byte
    EXPECT_EQ(Served(TemplateId::Root), "");             // the file is missing
    EXPECT_EQ(Served(TemplateId::Talk), "");
    EXPECT_EQ(Served(TemplateId::Entrance, {"taro"}), "Etaro\r\n");

    FreeTemplates(store);
    for (int i = 0; i < kTemplateCount; ++i)
        EXPECT_EQ(Served(static_cast<TemplateId>(i), {"taro"}), "");
}

TEST_F(LoadTemplatesTest, AFileThatCannotBeReadIsAbsentAndSaysWhy) {
    std::filesystem::create_directory(dir.File("folder"));
    WriteFile(dir.File("log.html"), "log");
    WriteFile(settings.filePath, "[Template]\r\nRoot=" + dir.File("folder") + "\r\nLog=" +
                                     dir.File("log.html") + "\r\nTalk=" +
                                     dir.File("gone.html") + "\r\n");
    SetTemplateText(store, TemplateId::Root, Text("stale"));
    const TemplateLoads loads = LoadTemplates(store, settings);
    EXPECT_EQ(Served(TemplateId::Root), "");
    struct Expected {
        TemplateId id;
        std::string fileName;
        int error;
    };
    const Expected expected[] = {
        {TemplateId::Log, dir.File("log.html"), 0},
        {TemplateId::Root, dir.File("folder"), EISDIR},
        {TemplateId::Talk, dir.File("gone.html"), ENOENT},
        {TemplateId::Entrance, "Entrance.html", ENOENT},  // the default name, not there
    };
    for (const Expected& e : expected) {
        const TemplateLoad& load = loads[static_cast<std::size_t>(e.id)];
        EXPECT_EQ(load.fileName, e.fileName);
        EXPECT_EQ(load.error, e.error) << e.fileName;
    }
}

TEST_F(LoadTemplatesTest, DefaultNamesAreTakenFromTheCurrentDirectory) {
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    WriteFile(settings.filePath, "");
    WriteFile(dir.File("Root.html"), "root page");
    LoadTemplates(store, settings);
    std::filesystem::current_path(previous);

    EXPECT_EQ(Served(TemplateId::Root), "root page");
    EXPECT_EQ(Served(TemplateId::Log), "");
}

// Page requests render the pieces cut at load, not the text: every run and tag must come
// out where the file has it, whatever stands at the edges of a piece.
TEST_F(LoadTemplatesTest, PageRequestsServeTheLoadedFilesFromTheirPieces) {
    PushMessage(*ring, "line");
    const Form taro{"taro", "hi", "red"};
    struct Case {
        std::string file;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"<!--%Name%-->", "taro"},
        {"<!--%Name%--> first", "taro first"},
        {"last <!--%Msg%-->", "last hi"},
        {"<!--%Col%--><!--%Name%--><!--%Msg%-->", "redtarohi"},
        {"a<!--%x%-->b<!--%Names%--><!--%%-->c", "abtaroc"},  // tags that send nothing
        {"50% <!-- % --> <!-%Name%--> %<!--%Log%-->%",
         "50% <!-- % --> <!-%Name%--> %line<BR>\r\n" + Breaks(19) + "%"},
        {"x<!--%Name%-->y<!--%Msg", "xtaroy"},
        {"<!--%Name", ""},
        {std::string("a<!--%Name%-->\0<!--%Msg%-->", 27), "ataro"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile(dir.File("talk.html"), c.file);
        LoadTemplates(store, settings);
        EXPECT_EQ(Served(TemplateId::Talk, taro), c.body);
    }
    EXPECT_EQ(Served(TemplateId::Root, taro), "");  // missing file
    EXPECT_EQ(Served(TemplateId::Log, taro), "before");

    FreeTemplates(store);
    for (int i = 0; i < kTemplateCount; ++i)
        EXPECT_TRUE(TemplatePieces(store, static_cast<TemplateId>(i))->empty());
}

}  // namespace
