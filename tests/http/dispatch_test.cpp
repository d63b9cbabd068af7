#include "http/dispatch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include "chat/moderation.h"
#include "chat/participants.h"
#include "platform/codepage.h"

#include "http/request_reader.h"
#include "http/test_room.h"
#include "platform/socket_io.h"
#include "support/test_support.h"

namespace {

struct Answer {
    StatusCode status;
    std::string bytes;  // what the client received
};

// Reads `request` as a worker would, dispatches it and collects what was sent; `peer`,
// when given, stands for the address the connection came from.
Answer Dispatch(TestRoom& t, const std::string& request, const char* peer = nullptr) {
    SocketPair pair;
    SendText(pair.client, request);
    RequestBuffer buffer;
    Request parsed;
    Answer answer{ReadRequest(pair.server, 0, buffer, parsed), {}};
    if (answer.status != 0) return answer;
    if (peer != nullptr) std::strcpy(parsed.peerAddress, peer);
    answer.status = DispatchRequest(t.room, pair.server, parsed);
    pair.CloseServer();
    answer.bytes = ReadAll(pair.client, 5);
    return answer;
}

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.SetTemplate(TemplateId::Root, "ROOT <!--%Name%-->");
        t.SetTemplate(TemplateId::Talk, "TALK <!--%Name%-->");
        t.SetTemplate(TemplateId::Entrance, "ENTRANCE");
        t.SetTemplate(TemplateId::Log, "LOG <!--%Msg%-->");
    }
    TestRoom t;
};

TEST_F(DispatchTest, RoutesAndRefusals) {
    struct Case {
        const char* head;  // request line and headers, without the empty line
        const char* body;
        StatusCode status;
        const char* page;  // body of the page when status is 0
    } cases[] = {
        {"GET / HTTP/1.0", "", 0, "ROOT "},
        {"get /?Name=a%3Cb HTTP/1.0", "", 0, "ROOT a&lt;b"},
        {"HEAD /?Name=h HTTP/1.0", "", 0, "ROOT h"},  // HEAD is answered like GET
        {"GET / FOO", "", 0, "ROOT "},                // the version is not examined
        {"POST / HTTP/1.0\r\nContent-Length: 6", "Name=p", 0, "ROOT p"},
        {"GET /TOP?Name=taro HTTP/1.0", "", 0, "TALK taro"},
        {"GET /top?Name= HTTP/1.0", "", 0, "ENTRANCE"},
        {"GET /Log?Msg=m HTTP/1.0", "", 0, "LOG m"},
        {"DELETE / HTTP/1.0", "", 405, ""},
        {"GETX / HTTP/1.0", "", 405, ""},
        {"GET /index.html HTTP/1.0", "", 404, ""},
        {"GET /top/ HTTP/1.0", "", 404, ""},     // a trailing '/' is another path
        {"GET /%6Cog HTTP/1.0", "", 404, ""},    // the path is not decoded
        {"GET /", "", 400, ""},
        {"GET", "", 400, ""},
        {"GET / ", "", 400, ""},                 // empty version
        {"GET  / HTTP/1.0", "", 400, ""},        // empty URI
        {" / HTTP/1.0", "", 400, ""},            // empty method
        {"GET ?Name=a HTTP/1.0", "", 400, ""},   // empty path
        {"XYZ ?a HTTP/1.0", "", 400, ""},        // 400 comes before 405
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        const Answer answer = Dispatch(t, std::string(c.head) + "\r\n\r\n" + c.body);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.bytes, c.status == 0 ? Page(c.page) : "");
    }
}

TEST_F(DispatchTest, LogPathPostsFromQueryOrBodyThenSendsThePage) {
    struct Case {
        const char* request;
        bool posts;
    } cases[] = {
        {"GET /log?Name=a&Msg=b HTTP/1.0\r\n\r\n", true},
        {"HEAD /log?Name=a&Msg=b HTTP/1.0\r\n\r\n", true},
        {"POST /log HTTP/1.0\r\nContent-Length: 12\r\n\r\nName=a&Msg=b\r\n", true},
        {"POST /log?Name=a&Msg=b HTTP/1.0\r\n\r\n", false},  // a POST reads its body only
        {"GET /log?Name=a HTTP/1.0\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        TestRoom room;
        room.SetTemplate(TemplateId::Log, "LOG");
        const Answer answer = Dispatch(room, c.request);
        EXPECT_EQ(answer.status, 0);
        EXPECT_EQ(answer.bytes, Page("LOG"));
        const std::vector<std::string> lines = room.RingLines();
        if (c.posts) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind("a &gt b <FONT SIZE=1>(", 0), 0u) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

// Any site's page can make a visitor's browser send GET /log?Name=..&Msg=..; the browser
// says so in Sec-Fetch-Site. Such a request gets the page but posts nothing.
TEST_F(DispatchTest, CrossSiteRequestsDoNotPost) {
    struct Case {
        const char* headers;
        bool posts;
    } cases[] = {
        {"Sec-Fetch-Site: cross-site\r\n", false},
        {"sec-fetch-site:Cross-Site \r\n", false},
        {"Sec-Fetch-Site: same-site\r\nSec-Fetch-Site: cross-site\r\n", false},  // the last
        {"Sec-Fetch-Site: same-site\r\n", true},
        {"Sec-Fetch-Site: same-origin\r\n", true},
        {"Sec-Fetch-Site: none\r\n", true},
        {"Sec-Fetch-Mode: cross-site\r\n", true},
        {"", true},
    };
    for (const Case& c : cases) {
        for (const std::string& request :
             {std::string("GET /log?Name=a&Msg=b HTTP/1.0\r\n") + c.headers + "\r\n",
              std::string("POST /log HTTP/1.0\r\nContent-Length: 12\r\n") + c.headers +
                  "\r\nName=a&Msg=b"}) {
            SCOPED_TRACE(request);
            TestRoom room;
            room.SetTemplate(TemplateId::Log, "LOG <!--%Msg%-->");
            const Answer answer = Dispatch(room, request);
            EXPECT_EQ(answer.status, 0);
            EXPECT_EQ(answer.bytes, Page("LOG b"));
            EXPECT_EQ(room.RingLines().size(), c.posts ? 1u : 0u);
            EXPECT_EQ(room.view.Shown().size(), c.posts ? 1u : 0u);
        }
    }
}

std::time_t movingNow = 1709640420;
std::time_t MovingClock() { return movingNow; }

// The System records that say a refused address was turned away.
int TurnedAwayRecords(const TestRoom& t) {
    int count = 0;
    for (const RecordingView::Entry& entry : t.view.entries)
        if (Cp932ToUtf8(entry.text).rfind("[拒否] ", 0) == 0) ++count;
    return count;
}

// A refused address (here, by the address its trusted proxy forwards too) reads every
// page, but its entries and posts get the 403 reply and leave no record, line or
// participant behind.
TEST_F(DispatchTest, ARefusedAddressReadsButCannotEnterOrPost) {
    t.settings.trustedProxy.Set("127.0.0.1");
    ASSERT_TRUE(RefuseAddress(t.room, "203.0.113.0/24", "window").done);
    ASSERT_TRUE(RefuseAddress(t.room, "2001:db8::/48", "window").done);
    const std::size_t recordsBefore = t.view.entries.size();
    const std::string xff = "X-Forwarded-For: ";
    struct Case {
        const char* peer;
        std::string head;
        StatusCode status;
        const char* page;
    } cases[] = {
        {"203.0.113.5", "GET /", 0, "ROOT "},
        {"203.0.113.5", "GET /?Name=bot", 0, "ROOT bot"},
        {"203.0.113.5", "GET /top", 0, "ENTRANCE"},
        {"203.0.113.5", "GET /log?Name=bot", 0, "LOG "},
        {"203.0.113.5", "GET /log?Msg=x", 0, "LOG x"},
        {"203.0.113.5", "GET /top?Name=bot", 403, ""},
        {"203.0.113.5", "GET /log?Name=bot&Msg=x", 403, ""},
        {"2001:db8:0:1::9", "GET /log?Name=bot&Msg=x", 403, ""},
        {"203.0.113.5", "GET /log?Name=bot&Msg=x HTTP/1.0\r\nSec-Fetch-Site: cross-site", 403, ""},
        {"127.0.0.1", "GET /top?Name=bot HTTP/1.0\r\n" + xff + "203.0.113.9", 403, ""},
        {"127.0.0.1", "GET /log?Name=bot&Msg=x HTTP/1.0\r\n" + xff + "203.0.113.9", 403, ""},
        // The proxy itself and the others it forwards are not refused.
        {"127.0.0.1", "GET /log?Name=ok&Msg=y HTTP/1.0\r\n" + xff + "198.51.100.1", 0, "LOG y"},
        {"203.0.114.1", "GET /top?Name=ok", 0, "TALK ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer + (" " + c.head));
        const std::string head =
            c.head.find("HTTP/1.0") == std::string::npos ? c.head + " HTTP/1.0" : c.head;
        const Answer answer = Dispatch(t, head + "\r\n\r\n", c.peer);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.bytes, c.status == 0 ? Page(c.page) : "");
    }
    const std::vector<std::string> lines = t.RingLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("ok &gt y", 0), 0u) << lines[1];
    const std::vector<ParticipantInfo> seen = ListParticipants(t.participants);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].address, "203.0.114.1");
    EXPECT_EQ(seen[1].address, "198.51.100.1");
    // Two posts and an entry of the others, and one record of the refusals (one rule's
    // minute), the first of the 203.0.113.0/24 rule; the IPv6 rule has its own.
    EXPECT_EQ(t.view.entries.size() - recordsBefore, 2u + 2u);
    EXPECT_EQ(TurnedAwayRecords(t), 2);
}

TEST_F(DispatchTest, AFloodFromARefusedAddressMakesOneRecordAMinute) {
    t.room.now = &MovingClock;
    ASSERT_TRUE(RefuseAddress(t.room, "203.0.113.5", "window").done);
    const std::uint64_t version = RingVersion(t.ring);
    // 900 posts, one a second: fifteen minutes, fifteen records.
    for (int i = 0; i < 900; ++i) {
        ASSERT_EQ(Dispatch(t, "GET /log?Name=bot&Msg=x HTTP/1.0\r\n\r\n", "203.0.113.5").status,
                  403);
        movingNow += 1;
    }
    EXPECT_EQ(TurnedAwayRecords(t), 15);
    EXPECT_EQ(RingVersion(t.ring), version);
    EXPECT_TRUE(ListParticipants(t.participants).empty());
    const std::vector<std::string> shown = t.view.Shown();
    EXPECT_EQ(Cp932ToUtf8(shown.back()),
              "[拒否] 203.0.113.5 の発言を断りました (規則 203.0.113.5、1 分に 1 件まで記録)");

    // Allowed again, it posts as before.
    ASSERT_TRUE(AllowAddress(t.room, "203.0.113.5", "window").done);
    EXPECT_EQ(Dispatch(t, "GET /log?Name=bot&Msg=x HTTP/1.0\r\n\r\n", "203.0.113.5").status, 0);
    EXPECT_EQ(t.RingLines().size(), 1u);
}

}  // namespace
