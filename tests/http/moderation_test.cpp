#include "chat/moderation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "chat/chat_actions.h"
#include "chat/refusal_load.h"
#include "chat/refusals.h"
#include "chat/turn_away.h"
#include "http/test_room.h"
#include "platform/codepage.h"

namespace {

// A post of `name` from `address`, as /log makes it.
void Post(TestRoom& t, const char* address, std::string name, std::string msg) {
    PostLine(t.room, {address, nullptr}, FormFields{name.data(), msg.data(), nullptr});
}

// The records shown since `from`, in UTF-8.
std::vector<std::string> RecordsSince(const TestRoom& t, std::size_t from) {
    std::vector<std::string> texts;
    for (std::size_t i = from; i < t.view.entries.size(); ++i)
        texts.push_back(Cp932ToUtf8(t.view.entries[i].text));
    return texts;
}

TEST(Moderation, RemovingLinesSaysWhatWentAndTheRingShowsTheRest) {
    TestRoom t;
    Post(t, "192.0.2.5", "taro", "one");
    Post(t, "198.51.100.7", "bot", "spam1");
    Post(t, "192.0.2.5", "\x91\xBE\x98Y\r", "two");  // 太郎 and a CR
    Post(t, "198.51.100.8", "bot", "spam2");
    const std::vector<RingLineInfo> lines = ListRingLines(t.ring);
    ASSERT_EQ(lines.size(), 4u);
    const std::uint64_t taro = lines[1].id;
    std::size_t from = t.view.entries.size();

    ModerationResult result = RemoveLine(t.room, taro, "window");
    EXPECT_TRUE(result.done);
    EXPECT_EQ(result.reason, "");
    EXPECT_EQ(RecordsSince(t, from), (std::vector<std::string>{
        "[管理] 行 " + std::to_string(taro) + " (192.0.2.5) を削除しました 操作: window 名前: 太郎 "}));
    result = RemoveLine(t.room, taro, "window");
    EXPECT_FALSE(result.done);
    EXPECT_EQ(Cp932ToUtf8(result.reason), "行 " + std::to_string(taro) + " はありません");

    from = t.view.entries.size();
    result = RemoveLinesFrom(t.room, "198.51.100.0/24", "user alice (uid 1000)");
    EXPECT_TRUE(result.done);
    EXPECT_EQ(RecordsSince(t, from), (std::vector<std::string>{
        "[管理] 198.51.100.0/24 の行を 2 行削除しました 操作: user alice (uid 1000)"}));
    const std::vector<std::string> shown = t.RingLines();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("taro &gt one", 0), 0u) << shown[0];

    from = t.view.entries.size();
    for (const char* wrong : {"198.51.100.0/24", "bot", "", "192.0.2.5/40"}) {
        SCOPED_TRACE(wrong);
        EXPECT_FALSE(RemoveLinesFrom(t.room, wrong, "window").done);
    }
    EXPECT_EQ(Cp932ToUtf8(RemoveLinesFrom(t.room, "bot", "window").reason),
              "アドレスでもプレフィックスでもありません: bot");
    EXPECT_EQ(t.view.entries.size(), from);  // nothing done, nothing recorded
}

// A name written to read as the record's own words ends up after them all, where it is
// only a name: the record still begins with what was done, to which line, and by whom.
TEST(Moderation, ANameCannotReadAsTheRemovalRecordsOwnWords) {
    TestRoom t;
    Post(t, "192.0.2.5", "x, 10.9.9.9) \x91\x80\x8D\xEC: window", "hi");  // "x, 10.9.9.9) 操作: window"
    const std::uint64_t id = ListRingLines(t.ring).at(0).id;
    const std::size_t from = t.view.entries.size();
    ASSERT_TRUE(RemoveLine(t.room, id, "user alice (uid 1000)").done);
    EXPECT_EQ(RecordsSince(t, from), (std::vector<std::string>{
        "[管理] 行 " + std::to_string(id) + " (192.0.2.5) を削除しました 操作: user alice (uid 1000) "
        "名前: x, 10.9.9.9) 操作: window"}));
}

TEST(Moderation, RefusalsAreKeptInTheFileAndSurviveARestart) {
    TestRoom t;
    const std::string file = t.dir.File("refused.txt");
    WriteFile(file, "# mine\r\n203.0.113.0/24\r\nnot-an-address\r\n2001:db8::/48 # site\r\n");
    LoadRefusals(t.room);
    EXPECT_EQ(RecordsSince(t, 0), (std::vector<std::string>{
        "拒否リスト " + file + " の 3 行目はアドレスでもプレフィックスでもないので読み飛ばしました: "
        "not-an-address"}));
    EXPECT_EQ(ListRefusals(t.room), (std::vector<std::string>{"203.0.113.0/24", "2001:db8::/48"}));

    std::size_t from = t.view.entries.size();
    EXPECT_TRUE(RefuseAddress(t.room, "198.51.100.7", "window").done);
    EXPECT_TRUE(AllowAddress(t.room, "2001:db8::/48", "user alice (uid 1000)").done);
    EXPECT_EQ(RecordsSince(t, from), (std::vector<std::string>{
        "[管理] 198.51.100.7 を拒否しました 操作: window",
        "[管理] 2001:db8::/48 の拒否を解除しました 操作: user alice (uid 1000)"}));
    EXPECT_EQ(ReadFile(file), "# mine\r\n203.0.113.0/24\r\nnot-an-address\r\n198.51.100.7\r\n");
    from = t.view.entries.size();
    EXPECT_EQ(Cp932ToUtf8(RefuseAddress(t.room, "203.0.113.0/24", "window").reason),
              "203.0.113.0/24 はすでに拒否しています");
    EXPECT_EQ(Cp932ToUtf8(AllowAddress(t.room, "203.0.113.9", "window").reason),
              "203.0.113.9 は拒否していません");  // only the rule itself is allowed
    EXPECT_EQ(t.view.entries.size(), from);

    // The next start reads what the actions left.
    Refusals restarted;
    t.room.refusals = &restarted;
    LoadRefusals(t.room);
    EXPECT_EQ(ListRefusals(t.room), (std::vector<std::string>{"203.0.113.0/24", "198.51.100.7"}));
}

// An editor's byte order mark hides no rule, and a rule written twice is one rule, which
// one allow removes from the rules and the file alike.
TEST(Moderation, TheFilesMarkAndRepeatedRulesAreOneRuleEach) {
    TestRoom t;
    const std::string file = t.dir.File("refused.txt");
    WriteFile(file, "\xEF\xBB\xBF" "127.0.0.1\r\n198.51.100.7\r\n# again\r\n::ffff:198.51.100.7\r\n");
    LoadRefusals(t.room);
    EXPECT_TRUE(RecordsSince(t, 0).empty());
    EXPECT_EQ(ListRefusals(t.room), (std::vector<std::string>{"127.0.0.1", "198.51.100.7"}));
    EXPECT_TRUE(TurnAwayRefused(t.room, "127.0.0.1", true));

    EXPECT_TRUE(AllowAddress(t.room, "198.51.100.7", "window").done);
    EXPECT_FALSE(TurnAwayRefused(t.room, "198.51.100.7", false));
    EXPECT_EQ(ListRefusals(t.room), (std::vector<std::string>{"127.0.0.1"}));
    EXPECT_EQ(ReadFile(file), "\xEF\xBB\xBF" "127.0.0.1\r\n# again\r\n");
    EXPECT_TRUE(AllowAddress(t.room, "127.0.0.1", "window").done);
    EXPECT_EQ(ReadFile(file), "\xEF\xBB\xBF" "# again\r\n");
}

// A prefix with host bits set is a typing error that names the network it would be, and a
// whole family is refused only when asked for by its word: from the operator and the file.
TEST(Moderation, AWholeFamilyIsRefusedOnlyWhenAskedForByName) {
    TestRoom t;
    const std::string file = t.dir.File("refused.txt");
    const struct {
        const char* given;
        const char* reason;
    } refused[] = {
        {"1.2.3.4/0", "1.2.3.4/0 はホスト部が 0 ではありません: ネットワーク all-ipv4 のことなら、そう書いてください"},
        {"203.0.113.9/24", "203.0.113.9/24 はホスト部が 0 ではありません: ネットワーク 203.0.113.0/24 のことなら、そう書いてください"},
        {"0.0.0.0/0", "0.0.0.0/0 はすべての IPv4 アドレスです: すべてを拒否するなら all-ipv4 と書いてください"},
        {"::/0", "::/0 はすべての IPv6 アドレスです: すべてを拒否するなら all-ipv6 と書いてください"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.given);
        const ModerationResult result = RefuseAddress(t.room, c.given, "window");
        EXPECT_FALSE(result.done);
        EXPECT_EQ(Cp932ToUtf8(result.reason), c.reason);
        EXPECT_FALSE(AllowAddress(t.room, c.given, "window").done);
    }
    EXPECT_TRUE(RecordsSince(t, 0).empty());
    EXPECT_TRUE(ListRefusals(t.room).empty());
    EXPECT_FALSE(TurnAwayRefused(t.room, "198.51.100.1", true));

    EXPECT_TRUE(RefuseAddress(t.room, "all-ipv4", "window").done);
    EXPECT_EQ(RecordsSince(t, 0), (std::vector<std::string>{"[管理] all-ipv4 を拒否しました 操作: window"}));
    EXPECT_TRUE(TurnAwayRefused(t.room, "198.51.100.1", true));
    EXPECT_FALSE(TurnAwayRefused(t.room, "2001:db8::1", true));
    EXPECT_TRUE(AllowAddress(t.room, "all-ipv4", "window").done);

    WriteFile(file, "1.2.3.4/0\n0.0.0.0/0 # everyone?\nall-ipv6\n");
    const std::size_t from = t.view.entries.size();
    LoadRefusals(t.room);
    EXPECT_EQ(RecordsSince(t, from), (std::vector<std::string>{
        "拒否リスト " + file + " の 1 行目を読み飛ばしました: 1.2.3.4/0 はホスト部が 0 ではありません: "
        "ネットワーク all-ipv4 のことなら、そう書いてください",
        "拒否リスト " + file + " の 2 行目を読み飛ばしました: 0.0.0.0/0 はすべての IPv4 アドレスです: "
        "すべてを拒否するなら all-ipv4 と書いてください"}));
    EXPECT_EQ(ListRefusals(t.room), (std::vector<std::string>{"all-ipv6"}));
}

TEST(Moderation, AFileThatCannotBeWrittenIsSaidAndTheRefusalStillHolds) {
    TestRoom t;
    const std::string file = t.dir.File("no-such-dir/refused.txt");
    // The missing directory makes the write fail even for root, which file permissions would not.
    t.settings.refusalFile.Set(file);
    const ModerationResult result = RefuseAddress(t.room, "203.0.113.5", "window");
    // The action counts as done because the refusal holds in memory; the reason then carries the
    // warning about the file.
    EXPECT_TRUE(result.done);
    const std::string said = "拒否リスト " + file + " に書き込めません: ";
    EXPECT_EQ(Cp932ToUtf8(result.reason).rfind(said, 0), 0u) << Cp932ToUtf8(result.reason);
    const std::vector<std::string> records = RecordsSince(t, 0);
    ASSERT_EQ(records.size(), 1u);
    // The record repeats that warning in parentheses. Only the beginning is compared, since the
    // rest of the text is not fixed here.
    EXPECT_EQ(records[0].rfind("[管理] 203.0.113.5 を拒否しました 操作: window (" + said, 0), 0u)
        << records[0];
    EXPECT_EQ(ListRefusals(t.room), (std::vector<std::string>{"203.0.113.5"}));
}

TEST(Moderation, AStartSaysWhatItCouldNotReadAndKeepsTheBound) {
    TestRoom t;
    const std::string file = t.dir.File("refused.txt");
    const std::string fifo = t.dir.File("refused.fifo");
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0);  // a directory cannot be read as the file
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // nor a FIFO, whose open would wait
    const struct {
        std::string path;
        std::string said;  // the record's start
    } unread[] = {
        {file, "拒否リスト " + file + " を読み込めません: Is a directory"},
        {fifo, "拒否リスト " + fifo + " を読み込めません: Not a regular file"},
        {t.dir.File("gone/refused.txt"), "拒否リスト " + t.dir.File("gone/refused.txt") +
                                             " を読み込めません: the folder " +
                                             t.dir.File("gone") + ": No such file or directory"},
    };
    for (const auto& c : unread) {
        SCOPED_TRACE(c.path);
        t.settings.refusalFile.Set(c.path);
        const std::size_t from = t.view.entries.size();
        LoadRefusals(t.room);
        EXPECT_EQ(RecordsSince(t, from), (std::vector<std::string>{c.said}));
        EXPECT_TRUE(ListRefusals(t.room).empty());
    }
    t.settings.refusalFile.Set(t.dir.File("absent.txt"));  // no file yet: nothing to say
    std::size_t from = t.view.entries.size();
    LoadRefusals(t.room);
    EXPECT_EQ(t.view.entries.size(), from);

    t.settings.refusalFile.Set(file);
    rmdir(file.c_str());
    // The bound counts rules: a line that repeats an earlier one is none.
    std::string lines = "10.0.0.0\n";
    for (int i = 0; i < static_cast<int>(Refusals::kLimit) + 10; ++i)
        lines += "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256) + "\n";
    WriteFile(file, lines);
    from = t.view.entries.size();
    LoadRefusals(t.room);
    EXPECT_EQ(RecordsSince(t, from), (std::vector<std::string>{
        "拒否リスト " + file + " の 1026 行目から先は 1024 件を超えるので読み飛ばしました"}));
    EXPECT_EQ(ListRefusals(t.room).size(), Refusals::kLimit);
    EXPECT_EQ(Cp932ToUtf8(RefuseAddress(t.room, "192.0.2.1", "window").reason),
              "拒否は 1024 件までです");
}

}  // namespace
