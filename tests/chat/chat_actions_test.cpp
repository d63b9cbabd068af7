#include "chat/chat_actions.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/form_fields.h"
#include "chat/message_ring.h"
#include "chat/participants.h"
#include "chat/refusals.h"
#include "chat/room.h"
#include "chat/room_parts.h"
#include "chat/templates.h"
#include "config/settings.h"
#include "eventlog/event_log.h"
#include "platform/codepage.h"
#include "support/fixed_clock.h"
#include "support/probes.h"
#include "support/room_shortcuts.h"
#include "support/test_support.h"

namespace {

// The tests run with TZ=UTC.
constexpr std::time_t kMoment = kFixedMoment;
const std::string kStamp = "(03/05 21:07)";

const std::string kEntered = "[\x93\xFC\x8E\xBA] ";  // "[入室] "

using Form = TestForm;

// A heap copy with its terminating zero, in the owning form that SetTemplateText is given.
std::unique_ptr<char[]> Text(const char* bytes) {
    auto text = std::make_unique<char[]>(std::strlen(bytes) + 1);
    std::strcpy(text.get(), bytes);
    return text;
}

// A room of its own: every message shown and written, two small templates, fixed clock.
class ChatActionsTest : public ::testing::Test {
protected:
    // Without tzset() the C library may go on using the zone it read earlier, and the stamps would
    // not match kStamp.
    static void SetUpTestSuite() {
        setenv("TZ", "UTC", 1);
        tzset();
    }

    ChatActionsTest() {
        for (int kind = 0; kind < 3; ++kind) settings.fileFlags[kind] = 1;
        settings.logPath.Set(dir.File("kestavor.log"));
        RegisterLogView(log, view.AsView());
        SetTemplateText(templates, TemplateId::Talk, Text("Talk:<!--%Name%-->"));
        SetTemplateText(templates, TemplateId::Entrance, Text("Entrance:<!--%Name%-->"));
    }

    // The page the entry answers with, as the room renders it.
    std::string Enter(Form form, const char* userAgent = " Mozilla/4.0") {
        const TemplateId page = EnterRoom(room, {"192.0.2.5", userAgent}, form.Fields());
        return RenderedPage(*ring, *TemplatePieces(templates, page), form.Fields());
    }

    void Post(Form form) { PostLine(room, {"192.0.2.5", nullptr}, form.Fields()); }

    std::vector<std::string> Logged() const {
        std::vector<std::string> texts;
        for (const auto& entry : view.entries) texts.push_back(entry.text);
        return texts;
    }
    std::string LogFileBytes() const { return ReadFile(dir.File("kestavor.log")); }
    // RingLines lists the newest line first; an empty ring gives an empty string, not a failure.
    std::string Newest() const {
        const std::vector<std::string> lines = RingLines(*ring);
        return lines.empty() ? std::string() : lines.front();
    }

    TempDir dir;
    std::unique_ptr<RoomParts> parts = std::make_unique<RoomParts>(&FixedClock);  // the ring is large
    Settings& settings = parts->settings;
    EventLog& log = parts->log;
    RecordingView view;
    MessageRing* ring = &parts->ring;
    TemplateStore& templates = parts->templates;
    Participants& participants = parts->participants;
    Refusals& refusals = parts->refusals;
    Room& room = parts->room;
};

// Checks that the stamp follows the local zone across midnight, both ways, and drops the seconds.
TEST(TimeStamp, IsMonthDayHourMinuteInLocalTime) {
    // Zones with an offset, given as POSIX rules so no zone file is needed; UTC alone
    // would not tell local time from UTC.
    struct Case {
        const char* zone;
        std::time_t when;
        const char* stamp;
    };
    // POSIX zones count westward, so "JST-9" is nine hours ahead of UTC: 21:07 on 03/05 becomes
    // 06:07 on 03/06. "EST5" is five behind: 03:04:59 on 01/02 becomes 22:04 on 01/01.
    const Case cases[] = {
        {"UTC0", kMoment, "(03/05 21:07)"},
        {"JST-9", kMoment, "(03/06 06:07)"},
        {"<+0530>-5:30", kMoment, "(03/06 02:37)"},
        {"EST5", 1704164699, "(01/01 22:04)"},  // 2024-01-02 03:04:59 UTC
        {"UTC0", 1704164699, "(01/02 03:04)"},
    };
    // Digits in any locale: a Japanese desktop's window runs in ja_JP.UTF-8.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // setlocale() returns null for a locale that is not installed, so the test needs ja_JP.UTF-8
    // on the machine.
    for (const char* locale : {"C", "ja_JP.UTF-8"}) {
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << "no " << locale << " locale";
        for (const Case& c : cases) {
            setenv("TZ", c.zone, 1);
            tzset();
            char out[80];
            TimeStamp(c.when, out);
            EXPECT_STREQ(out, c.stamp) << c.zone << " in " << locale;
        }
    }
    // Locale and zone are process-wide; left changed, they would reach the tests that run after
    // this one. `before` is a copy because a later setlocale() may overwrite the text it returned.
    std::setlocale(LC_ALL, before.c_str());
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST_F(ChatActionsTest, EnteringLogsTheEntryPushesItsLineAndServesTalk) {
    std::string page = Enter({"taro"});

    const std::string message = kEntered + "taro (192.0.2.5) by  Mozilla/4.0";
    ASSERT_EQ(view.entries.size(), 1u);
    EXPECT_EQ(view.entries[0].text, message);
    EXPECT_EQ(view.entries[0].colour.blue, 127);
    EXPECT_EQ(LogFileBytes(), message + "\r\n");
    EXPECT_EQ(RingLines(*ring).size(), 1u);
    EXPECT_EQ(Newest(), kEntered + "taro <FONT SIZE=1>" + kStamp + "</FONT>");
    EXPECT_EQ(page, "Talk:taro");
}

// A missing agent drops the " by " too, while an empty one keeps it, so null and "" must not be
// treated alike.
TEST_F(ChatActionsTest, EntryMessageDependsOnWhetherTheAgentLineWasThere) {
    struct Case {
        const char* userAgent;
        std::string message;
    };
    const Case cases[] = {
        {nullptr, "taro (192.0.2.5)"},
        {"", "taro (192.0.2.5) by "},
        {"Lynx", "taro (192.0.2.5) by Lynx"},
    };
    for (const Case& c : cases) {
        view.entries.clear();
        Enter({"taro"}, c.userAgent);
        EXPECT_EQ(Logged(), std::vector<std::string>{kEntered + c.message});
    }
}

TEST_F(ChatActionsTest, EnteringWithoutANameOnlyServesTheEntrance) {
    for (Form form : {Form{}, Form{""}, Form{std::nullopt, "hi", "red"}}) {
        EXPECT_EQ(Enter(form), "Entrance:");
    }
    EXPECT_TRUE(view.entries.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.File("kestavor.log")));
    EXPECT_TRUE(RingLines(*ring).empty());
}

TEST_F(ChatActionsTest, HostileNamesAreEscapedInTheRingAndLoggedAsOneLine) {
    std::string page = Enter({"<b>\"&\r\n" + kEntered + "x"}, "Lynx\x1B[2J\t");
    const std::string message = kEntered + "<b>\"&  " + kEntered + "x (192.0.2.5) by Lynx [2J ";
    EXPECT_EQ(Logged(), std::vector<std::string>{message});
    EXPECT_EQ(Newest(), kEntered + "&lt;b&gt;&quot;&amp;\r\n" + kEntered + "x <FONT SIZE=1>" +
                            kStamp + "</FONT>");
    EXPECT_EQ(page, "Talk:&lt;b&gt;&quot;&amp;\r\n" + kEntered + "x");
}

TEST_F(ChatActionsTest, APostIsOneRecordWhateverBytesItHolds) {
    // A decoded line break would otherwise start a record that reads like a real entry.
    Post({"taro\r", "one\r\n" + kEntered + "fake record (12/20 07:32)\n", "red\r\n"});
    // "taro\r" gives "taro " before the format's " : ", hence two spaces there; the line feed that
    // ends the message likewise adds one before the stamp.
    const std::string message =
        "taro  : one  " + kEntered + "fake record (12/20 07:32)  " + kStamp;
    EXPECT_EQ(Logged(), std::vector<std::string>{message});
    EXPECT_EQ(LogFileBytes(), message + "\r\n");
    // The ring keeps the values as the page shows them.
    EXPECT_EQ(Newest(), "<FONT COLOR=\"red\r\n\">taro\r &gt one\r\n" + kEntered +
                            "fake record (12/20 07:32)\n</FONT> <FONT SIZE=1>" + kStamp + "</FONT>");
}

// The presence of the colour field picks the format, not its value: an empty colour still gives a
// FONT tag, with COLOR="". The "&gt" without a semicolon is the format's own text, whereas a '>'
// from the browser becomes "&gt;".
TEST_F(ChatActionsTest, PostingPicksTheFormatByTheColourAndEscapesEveryValue) {
    struct Case {
        Form form;
        std::string logged, line;
    };
    const std::string stamp = " <FONT SIZE=1>" + kStamp + "</FONT>";
    const std::vector<Case> cases = {
        {{"taro", "hi"}, "taro : hi " + kStamp, "taro &gt hi" + stamp},
        {{"taro", "hi", "red"}, "taro : hi " + kStamp,
         "<FONT COLOR=\"red\">taro &gt hi</FONT>" + stamp},
        {{"taro", "hi", ""}, "taro : hi " + kStamp, "<FONT COLOR=\"\">taro &gt hi</FONT>" + stamp},
        {{"<i>", "a&b \"c\"", "\"><script>"}, "<i> : a&b \"c\" " + kStamp,
         "<FONT COLOR=\"&quot;&gt;&lt;script&gt;\">&lt;i&gt; &gt a&amp;b &quot;c&quot;</FONT>" +
             stamp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        view.entries.clear();
        Post(c.form);
        ASSERT_EQ(view.entries.size(), 1u);
        EXPECT_EQ(view.entries[0].text, c.logged);
        EXPECT_EQ(view.entries[0].colour.blue, 0);
        EXPECT_EQ(Newest(), c.line);
    }
    // One ring line for each of the four cases; the view is cleared between them, the ring is not.
    EXPECT_EQ(RingLines(*ring).size(), 4u);
}

// A post needs both a name and a message that are not empty; a colour makes up for neither.
TEST_F(ChatActionsTest, PostingWithoutNameOrMessageDoesNothing) {
    for (Form form : {Form{}, Form{"taro"}, Form{"taro", ""}, Form{"", "hi"},
                      Form{std::nullopt, "hi", "red"}}) {
        Post(form);
    }
    EXPECT_TRUE(view.entries.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.File("kestavor.log")));
    EXPECT_TRUE(RingLines(*ring).empty());
}

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The message is emptied before the name loses a byte, and both before the colour does, so a long
// colour costs the one-letter name and message of its case entirely.
TEST_F(ChatActionsTest, OverlongLinesGiveUpMessageThenNameThenColourNeverTheFormat) {
    // Each value is shortened to whole references and characters, in that order, until
    // the line fits in 1023 bytes with the format's tags and time stamp whole.
    const std::string stamp = " <FONT SIZE=1>" + kStamp + "</FONT>";
    const std::string kana = "\x82\xA0";  // あ
    // `head`, then as many whole `piece`s as leave room for `tail` within 1023 bytes.
    auto fill = [](const std::string& head, const std::string& piece, const std::string& tail) {
        // The division rounds down to whole pieces. The stamp is 34 bytes and "taro &gt " is 9,
        // which leaves 980: that is 980 'm' or 245 "&lt;". After the extra 'a' there are 979, so
        // 489 two-byte characters fit and the line ends at 1022 bytes.
        return head + Repeat(piece, (1023 - head.size() - tail.size()) / piece.size()) + tail;
    };
    struct Case {
        const char* what;
        Form form;
        std::string line;
    };
    const std::string n600(600, 'n');
    // In the last case the 600-byte name stays whole, because shortening the message to 384 bytes
    // is enough: 600 + 5 + 384 + 34 = 1023.
    const std::vector<Case> cases = {
        {"long message", {"taro", std::string(1000, 'm')}, fill("taro &gt ", "m", stamp)},
        {"message of references", {"taro", std::string(300, '<')},
         fill("taro &gt ", "&lt;", stamp)},
        {"message of characters, odd start", {"taro", "a" + Repeat(kana, 600)},
         fill("taro &gt a", kana, stamp)},
        {"long name", {std::string(2000, 'n'), "hi"}, fill("", "n", " &gt " + stamp)},
        {"long colour", {"b", "m", std::string(1010, 'A')},
         fill("<FONT COLOR=\"", "A", "\"> &gt </FONT>" + stamp)},
        {"colour of references", {"b", "m", std::string(1010, '"')},
         fill("<FONT COLOR=\"", "&quot;", "\"> &gt </FONT>" + stamp)},
        {"message and name", {n600, std::string(600, 'm')}, fill(n600 + " &gt ", "m", stamp)},
    };
    // The ring keeps the lines of earlier cases; Newest looks at its front, so they do not disturb
    // the comparison.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Post(c.form);
        EXPECT_EQ(Newest(), c.line);
        EXPECT_LE(Newest().size(), 1023u);
    }

    // The entry line follows the same rule: 7 bytes of prefix and 34 of stamp leave 982, room for
    // 196 "&amp;" and two bytes unused.
    Enter({Repeat("&", 300)});
    EXPECT_EQ(Newest(), fill(kEntered, "&amp;", stamp));
}

// The address and the stamp are what an operator relies on to tell who and when, so the parts a
// browser chooses give way to them.
TEST_F(ChatActionsTest, OverlongRecordsGiveUpTheBrowsersValuesNeverTheAddressOrTheStamp) {
    // Entry: the agent, then the name; Talk: the message, then the name. Each is cut after
    // a whole character, and the record fills its 1023 bytes.
    const std::string kana = "\x82\xA0";  // あ
    auto fill = [](const std::string& head, const std::string& piece, const std::string& tail) {
        // As for the ring lines, but without tags: prefix 7, address 12 and " by " 4 leave 1000
        // bytes for the name. With two-byte characters after an odd start the record ends at 1022.
        return head + Repeat(piece, (1023 - head.size() - tail.size()) / piece.size()) + tail;
    };
    struct Case {
        const char* what;
        std::optional<Form> entry;  // entered with it, with `agent`; else `post` posted
        std::optional<std::string> agent;
        Form post;
        std::string record;
    };
    const std::string address = " (192.0.2.5)";
    const std::string n1015(1015, 'N');
    const std::string a2000(2000, 'a');
    // Where the name alone is too long, the agent or the message is gone altogether, but the
    // format's " by " or " : " around it remains.
    const std::vector<Case> cases = {
        {"long name, with agent", Form{n1015}, " Mozilla/5.0", {},
         fill(kEntered, "N", address + " by ")},
        {"long agent", Form{"taro"}, a2000, {},
         fill(kEntered + "taro" + address + " by ", "a", "")},
        {"agent of characters, odd start", Form{"taro"}, "a" + Repeat(kana, 600), {},
         fill(kEntered + "taro" + address + " by a", kana, "")},
        {"long name, no agent", Form{n1015}, std::nullopt, {}, fill(kEntered, "N", address)},
        {"name of characters, no agent", Form{Repeat(kana, 600)}, std::nullopt, {},
         fill(kEntered, kana, address)},
        {"long message", std::nullopt, std::nullopt, {"taro", std::string(1015, 'm')},
         fill("taro : ", "m", " " + kStamp)},
        {"message of characters, odd start", std::nullopt, std::nullopt,
         {"taro", "a" + Repeat(kana, 600)}, fill("taro : a", kana, " " + kStamp)},
        {"message and name", std::nullopt, std::nullopt, {n1015, std::string(1015, 'm')},
         fill("", "N", " :  " + kStamp)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case with no file, so that LogFileBytes holds that case's record alone.
        std::filesystem::remove(dir.File("kestavor.log"));
        view.entries.clear();
        if (c.entry) {
            Enter(*c.entry, c.agent ? c.agent->c_str() : nullptr);
        } else {
            Post(c.post);
        }
        ASSERT_GE(view.entries.size(), 1u);
        EXPECT_EQ(view.entries[0].text, c.record);
        EXPECT_EQ(LogFileBytes(), c.record + "\r\n");
    }
}

// Bytes that form no character become '?', one for one. In the pair 85 40 the second byte is a
// valid '@' by itself and is kept; the 81 that ends the name must not swallow the space after it.
TEST_F(ChatActionsTest, RecordsDecodeAsShiftJisWhateverBytesABrowserSends) {
    Post({"\xFF\x81", "\x85\x40\xFD"});  // Name=%FF%81&Msg=%85%40%FD
    const std::string record = "?? : ?@? " + kStamp;
    EXPECT_EQ(Logged(), std::vector<std::string>{record});
    EXPECT_EQ(LogFileBytes(), record + "\r\n");
}

TEST_F(ChatActionsTest, TheLogCutsAt1023BytesAfterAWholeCharacter) {
    // The cut falls in the name of a Talk message and in the agent of an Entry message,
    // on either parity; no record may end in a lead byte without its trail byte.
    std::string kana;
    for (int i = 0; i < 1000; ++i) kana += "\x82\xA0";
    // With kana alone both cuts fall even and the records are 1023 bytes long; the leading 'a'
    // shifts the pairs by one, and they end at 1022.
    for (const std::string& long2000 : {kana, "a" + kana}) {
        std::filesystem::remove(dir.File("kestavor.log"));
        Post({long2000, "hi"});
        Enter({"taro"}, long2000.c_str());
        std::string bytes = LogFileBytes();
        std::size_t first = bytes.find("\r\n");
        ASSERT_NE(first, std::string::npos);
        // The second line break has to be the last two bytes of the file, so there are exactly two
        // records.
        ASSERT_EQ(bytes.find("\r\n", first + 2), bytes.size() - 2) << "two records";
        // The second record starts after the first break and stops before its own, hence four
        // bytes less for the two breaks.
        for (std::string record : {bytes.substr(0, first), bytes.substr(first + 2, bytes.size() - first - 4)}) {
            EXPECT_GE(record.size(), 1022u);
            EXPECT_LE(record.size(), 1023u);
            // EF BF BD is U+FFFD in UTF-8, the replacement character that a lead byte without its
            // trail byte would decode to.
            EXPECT_EQ(Cp932ToUtf8(record).find("\xEF\xBF\xBD"), std::string::npos)
                << "half a character in " << record.substr(record.size() - 8);
        }
    }
}

// The formats are set after the room was built and still take effect, so an action must not work
// from a copy made earlier. The entry format receives the name and the stamp; the one without
// colour receives the name, the message and the stamp.
TEST_F(ChatActionsTest, OperatorFormatsAreReadAtEachAction) {
    settings.entryMessage.Set("in:%s@%s");
    Enter({"taro"});
    EXPECT_EQ(Newest(), "in:taro@" + kStamp);

    // More conversions than arguments print nothing for the extra ones.
    settings.noColorMessage.Set("%s|%s|%s|%s|");
    Post({"taro", "hi"});
    EXPECT_EQ(Newest(), "taro|hi|" + kStamp + "||");
}

}  // namespace
