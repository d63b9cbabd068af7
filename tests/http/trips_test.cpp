// Trips through the room's routes: the secret typed after '#' reaches no page, ring
// line, record, record file or participant entry; the room's key file keeps a code the
// same across starts; and a reserved name without its trip is a 403 that writes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "chat/participants.h"
#include "chat/trip_key.h"
#include "http/dispatch.h"
#include "http/request_reader.h"
#include "http/test_room.h"
#include "platform/codepage.h"
#include "support/test_support.h"

namespace {

std::string Sjis(std::string_view utf8) { return Utf8ToCp932(utf8); }

std::string FormEncoded(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (std::isalnum(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

struct Answer {
    StatusCode status;
    std::string bytes;
};

Answer Dispatch(TestRoom& t, const std::string& request) {
    SocketPair pair;
    SendText(pair.client, request);
    RequestBuffer buffer;
    Request parsed;
    Answer answer{ReadRequest(pair.server, 0, buffer, parsed), {}};
    if (answer.status != 0) return answer;
    std::strcpy(parsed.peerAddress, "192.0.2.7");
    answer.status = DispatchRequest(t.room, pair.server, parsed);
    pair.CloseServer();
    answer.bytes = ReadAll(pair.client, 5);
    return answer;
}

Answer Enter(TestRoom& t, std::string_view name) {
    return Dispatch(t, "GET /top?Name=" + FormEncoded(name) + " HTTP/1.0\r\n\r\n");
}

Answer Post(TestRoom& t, std::string_view name, std::string_view msg) {
    const std::string body = "Name=" + FormEncoded(name) + "&Msg=" + FormEncoded(msg);
    return Dispatch(t, "POST /log HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n" + body);
}

bool Has(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

struct Trips : ::testing::Test {
    TestRoom t;
    void SetUp() override {
        t.settings.trips = 1;
        for (int kind = 0; kind < kLogKindCount; ++kind) t.settings.fileFlags[kind] = 1;
        t.settings.logPath.Set(t.dir.File("kestavor.log"));
        t.SetTemplate(TemplateId::Talk, "TALK <!--%Name%--> [<!--%Pass%-->]");
        t.SetTemplate(TemplateId::Log, "LOG <!--%Name%--> <!--%Log%-->");
        LoadTripKey(t.room);
    }
    // The code a name typed with `secret` shows now: what follows its "◆" on the Talk page.
    std::string CodeFor(std::string_view secret) {
        const std::string page = Enter(t, "n#" + std::string(secret)).bytes;
        const std::size_t mark = page.find("\x81\x9F");
        return mark == std::string::npos ? "" : page.substr(mark + 2, kTripCodeLength);
    }
    // Every text the room showed or kept, for what it must never hold.
    std::string Outputs() {
        std::string all = ReadFile(t.dir.File("kestavor.log"));
        for (const std::string& shown : t.view.Shown()) all += shown + "\n";
        for (const RingLineInfo& line : ListRingLines(t.ring)) all += line.name + line.html + "\n";
        for (const ParticipantInfo& p : ListParticipants(t.participants)) all += p.name + "\n";
        return all;
    }
};

TEST_F(Trips, TheSecretReachesNoPageRecordOrList) {
    const std::string secret = Sjis("秘密の合言葉");
    const Answer talk = Enter(t, Sjis("名前#") + secret);
    ASSERT_EQ(talk.status, 0);
    const std::size_t mark = talk.bytes.find(Sjis("名前◆"));
    ASSERT_NE(mark, std::string::npos) << Cp932ToUtf8(talk.bytes);
    const std::string shown = talk.bytes.substr(mark, 6 + kTripCodeLength);
    // The Talk page's form carries a pass on, which gives the same name again.
    const std::size_t open = talk.bytes.find('['), close = talk.bytes.find(']');
    const std::string carried = talk.bytes.substr(open + 1, close - open - 1);
    EXPECT_TRUE(Has(carried, Sjis("名前##"))) << Cp932ToUtf8(carried);
    const Answer log = Post(t, carried, "hello");
    EXPECT_TRUE(Has(log.bytes, "LOG " + shown + " ")) << Cp932ToUtf8(log.bytes);
    EXPECT_TRUE(Has(log.bytes, shown + " &gt hello")) << Cp932ToUtf8(log.bytes);
    // Posted with the secret itself (a form of another site's making), the same.
    Post(t, Sjis("名前#") + secret, "again");

    const std::string outputs = Outputs();
    EXPECT_TRUE(Has(outputs, "[\x93\xFC\x8E\xBA] " + shown + " (192.0.2.7)")) << Cp932ToUtf8(outputs);
    EXPECT_TRUE(Has(outputs, shown + " : again")) << Cp932ToUtf8(outputs);
    const std::string pass = carried.substr(carried.find("##") + 2);
    for (const std::string& kept : {outputs, log.bytes}) {
        EXPECT_FALSE(Has(kept, secret)) << Cp932ToUtf8(kept);
        EXPECT_FALSE(Has(kept, pass)) << Cp932ToUtf8(kept);
        EXPECT_FALSE(Has(kept, Sjis("名前#"))) << Cp932ToUtf8(kept);
    }
    EXPECT_FALSE(Has(talk.bytes, secret));
    EXPECT_EQ(ListParticipants(t.participants).size(), 1u);  // one participant, seen three times
}

TEST_F(Trips, ACodeStaysAcrossStartsInItsKeyFile) {
    const std::string code = CodeFor("s");
    ASSERT_EQ(code.size(), kTripCodeLength);
    EXPECT_NE(CodeFor("t"), code);
    struct stat file {};
    ASSERT_EQ(stat(t.dir.File("trips.key").c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    const std::string key = ReadFile(t.dir.File("trips.key"));
    EXPECT_FALSE(Has(Outputs(), key.substr(0, 16)));

    // A new start reads the key again: the same code.
    PutTripKey(t.tripKeys, nullptr);
    LoadTripKey(t.room);
    EXPECT_EQ(CodeFor("s"), code);
    EXPECT_EQ(ReadFile(t.dir.File("trips.key")), key);

    // Another room (a new key) gives another code; a key file it cannot use, none.
    std::remove(t.dir.File("trips.key").c_str());
    LoadTripKey(t.room);
    EXPECT_NE(CodeFor("s"), code);
    WriteFile(t.dir.File("trips.key"), "short\n");
    t.view.Forget();
    LoadTripKey(t.room);
    EXPECT_EQ(CodeFor("s"), "");
    const std::string told = Cp932ToUtf8(Outputs());
    EXPECT_TRUE(Has(told, "トリップの鍵を使えません: " + t.dir.File("trips.key") +
                              ": 長さが違います (名前にトリップは付きません)")) << told;
    EXPECT_FALSE(Has(told, "n#s"));
}

TEST_F(Trips, ALongNameGivesWayToItsTripInEveryLine) {
    const std::string code = CodeFor("s");
    const std::string name(1015, 'a');  // fits a line alone, not with its trip
    Enter(t, name + "#s");
    Post(t, name + "#s", "hi");
    const std::string trip = "\x81\x9F" + code;
    const std::vector<RingLineInfo> lines = ListRingLines(t.ring);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(Has(lines[1].html, "a" + trip + " <FONT SIZE=1>(")) << lines[1].html;
    EXPECT_TRUE(Has(lines[0].html, "a" + trip + " &gt ")) << lines[0].html;
    EXPECT_TRUE(Has(lines[0].name, "a" + trip));
    const std::string records = ReadFile(t.dir.File("kestavor.log"));
    EXPECT_TRUE(Has(records, "a" + trip + " (192.0.2.7)"));
    EXPECT_TRUE(Has(records, "a" + trip + " : "));
}

TEST_F(Trips, OffTheyAreNamesAsTypedAndNoKeyIsMade) {
    t.settings.trips = 0;
    std::remove(t.dir.File("trips.key").c_str());
    LoadTripKey(t.room);
    const Answer talk = Enter(t, "n#s");
    EXPECT_TRUE(Has(talk.bytes, "TALK n#s [n#s]"));
    struct stat file {};
    EXPECT_NE(stat(t.dir.File("trips.key").c_str(), &file), 0);
}

TEST_F(Trips, AReservedNameWithoutItsTripWritesNothing) {
    const std::string host = Sjis("主催者");
    t.settings.reservedNames.Set(host + "\x81\x9F" + CodeFor("right"));
    const std::string before = Outputs();

    const std::string refused =
        "HTTP/1.0 403 Forbidden\r\nPragma: no-cache\r\nServer: Kestavor/0.8c\r\n"
        "Content-type: text/plain\r\nContent-Length: 24\r\nConnection: Close\r\n\r\n"
        "Forbidden: reserved name";
    for (const std::string& name : {host, host + "#wrong", host + "#"}) {
        SCOPED_TRACE(Cp932ToUtf8(name));
        const Answer entered = Enter(t, name);
        EXPECT_EQ(entered.status, 0);
        EXPECT_EQ(entered.bytes, refused);
        EXPECT_EQ(Post(t, name, "hi").bytes, refused);
    }
    EXPECT_EQ(Outputs(), before);
    // Reading pages under the name writes nothing and is not refused.
    EXPECT_TRUE(Has(Dispatch(t, "GET /log?Name=" + FormEncoded(host) + " HTTP/1.0\r\n\r\n").bytes,
                    "LOG " + host));
    // With its trip the name goes.
    EXPECT_TRUE(Has(Enter(t, host + "#right").bytes, "TALK " + host + "\x81\x9F"));
    EXPECT_TRUE(Has(Post(t, host + "#right", "hi").bytes, host + "\x81\x9F"));
}

}  // namespace
