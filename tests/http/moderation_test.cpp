#include "chat/moderation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "chat/chat_actions.h"
#include "chat/refusals.h"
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
        "[管理] 行 " + std::to_string(taro) + " を削除しました (太郎 , 192.0.2.5) 操作: window"}));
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
    EXPECT_EQ(Cp932ToUtf8(RefuseAddress(t.room, "203.0.113.9/24", "window").reason),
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

TEST(Moderation, AFileThatCannotBeWrittenIsSaidAndTheRefusalStillHolds) {
    TestRoom t;
    const std::string file = t.dir.File("no-such-dir/refused.txt");
    t.settings.refusalFile.Set(file);
    const ModerationResult result = RefuseAddress(t.room, "203.0.113.5", "window");
    EXPECT_TRUE(result.done);
    const std::string said = "拒否リスト " + file + " に書き込めません: ";
    EXPECT_EQ(Cp932ToUtf8(result.reason).rfind(said, 0), 0u) << Cp932ToUtf8(result.reason);
    const std::vector<std::string> records = RecordsSince(t, 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].rfind("[管理] 203.0.113.5 を拒否しました 操作: window (" + said, 0), 0u)
        << records[0];
    EXPECT_EQ(ListRefusals(t.room), (std::vector<std::string>{"203.0.113.5"}));
}

TEST(Moderation, AStartSaysWhatItCouldNotReadAndKeepsTheBound) {
    TestRoom t;
    const std::string file = t.dir.File("refused.txt");
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0);  // a directory cannot be read as the file
    LoadRefusals(t.room);
    std::vector<std::string> records = RecordsSince(t, 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].rfind("拒否リスト " + file + " を読み込めません: ", 0), 0u) << records[0];
    EXPECT_TRUE(ListRefusals(t.room).empty());

    rmdir(file.c_str());
    std::string lines;
    for (int i = 0; i < static_cast<int>(Refusals::kLimit) + 10; ++i)
        lines += "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256) + "\n";
    WriteFile(file, lines);
    const std::size_t from = t.view.entries.size();
    LoadRefusals(t.room);
    EXPECT_EQ(RecordsSince(t, from), (std::vector<std::string>{
        "拒否リスト " + file + " の 1025 行目から先は 1024 件を超えるので読み飛ばしました"}));
    EXPECT_EQ(ListRefusals(t.room).size(), Refusals::kLimit);
    EXPECT_EQ(Cp932ToUtf8(RefuseAddress(t.room, "192.0.2.1", "window").reason),
              "拒否は 1024 件までです");
}

}  // namespace
