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
#include "support/room_shortcuts.h"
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
        bool tagged;       // a page that posts nothing, with its ETag line
    } cases[] = {
        {"GET / HTTP/1.0", "", 0, "ROOT ", true},
        {"get /?Name=a%3Cb HTTP/1.0", "", 0, "ROOT a&lt;b", false},
        {"HEAD /?Name=h HTTP/1.0", "", 0, "ROOT h", false},  // HEAD is answered like GET
        {"GET / FOO", "", 0, "ROOT ", true},                 // the version is not examined
        {"POST / HTTP/1.0\r\nContent-Length: 6", "Name=p", 0, "ROOT p", false},
        {"POST / HTTP/1.0", "", 0, "ROOT ", false},  // a POST is never answered from a tag
        {"GET /?Name= HTTP/1.0", "", 0, "ROOT ", false},  // an empty value is still a value
        {"GET /?x=1&Msgs=2 HTTP/1.0", "", 0, "ROOT ", true},  // no form value among these
        {"head /log HTTP/1.0", "", 0, "LOG ", true},
        {"GET /TOP?Name=taro HTTP/1.0", "", 0, "TALK taro", false},
        {"GET /top HTTP/1.0", "", 0, "ENTRANCE", false},
        {"GET /top?Name= HTTP/1.0", "", 0, "ENTRANCE", false},
        {"GET /Log?Msg=m HTTP/1.0", "", 0, "LOG m", false},
        {"DELETE / HTTP/1.0", "", 405, "", false},
        {"GETX / HTTP/1.0", "", 405, "", false},
        {"GET /index.html HTTP/1.0", "", 404, "", false},
        {"GET /top/ HTTP/1.0", "", 404, "", false},     // a trailing '/' is another path
        {"GET /%6Cog HTTP/1.0", "", 404, "", false},    // the path is not decoded
        {"GET /", "", 400, "", false},
        {"GET", "", 400, "", false},
        {"GET / ", "", 400, "", false},                 // empty version
        {"GET  / HTTP/1.0", "", 400, "", false},        // empty URI
        {" / HTTP/1.0", "", 400, "", false},            // empty method
        {"GET ?Name=a HTTP/1.0", "", 400, "", false},   // empty path
        {"XYZ ?a HTTP/1.0", "", 400, "", false},        // 400 comes before 405
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        const Answer answer = Dispatch(t, std::string(c.head) + "\r\n\r\n" + c.body);
        EXPECT_EQ(answer.status, c.status);
        if (c.tagged) {
            EXPECT_EQ(Untagged(answer.bytes), Page(c.page));
        } else {
            EXPECT_EQ(answer.bytes, c.status == 0 ? Page(c.page) : "");
        }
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

// Any site's page can make a visitor's browser send GET /top?Name=.. or
// GET /log?Name=..&Msg=.. (an image, a form sent by a script); the browser says so in
// Sec-Fetch-Site, or in Origin or Referer. Such a request gets the Entrance page or the
// Log page, but enters and posts nothing: no ring line, no record.
TEST_F(DispatchTest, CrossSiteRequestsDoNotEnterNorPost) {
    struct Case {
        const char* headers;
        bool writes;
    } cases[] = {
        {"Sec-Fetch-Site: cross-site\r\n", false},
        {"sec-fetch-site:Cross-Site \r\n", false},
        {"Sec-Fetch-Site: same-origin\r\nSec-Fetch-Site: cross-site\r\n", false},  // the last
        {"Sec-Fetch-Site: cross-site\r\nSec-Fetch-Site: same-origin\r\n", true},
        {"Sec-Fetch-Site: same-site\r\n", false},  // another host of the same domain
        {"Sec-Fetch-Site: same-origin\r\n", true},
        {"Sec-Fetch-Site: none\r\n", true},
        {"Sec-Fetch-Mode: cross-site\r\n", true},
        {"", true},
        // where browsers send no Sec-Fetch-Site (plain HTTP to a LAN address)
        {"Host: 192.168.1.5:8080\r\nOrigin: http://elsewhere.example\r\n", false},
        {"Host: 192.168.1.5:8080\r\nReferer: http://elsewhere.example/page.html\r\n", false},
        {"Host: 192.168.1.5:8080\r\nOrigin: null\r\n", false},
        {"Host: 192.168.1.5:8080\r\nOrigin: http://192.168.1.5:8080\r\n", true},
        {"Host: 192.168.1.5:8080\r\nReferer: http://192.168.1.5:8080/top?Name=a\r\n", true},
    };
    struct Route {
        const char* requestLine;
        std::string body;     // sent with its Content-Length when not empty
        const char* written;  // the page when it entered or posted
        const char* refused;  // the page when it did not
    } routes[] = {
        {"GET /log?Name=a&Msg=b HTTP/1.0", "", "LOG b", "LOG b"},
        {"POST /log HTTP/1.0", "Name=a&Msg=b", "LOG b", "LOG b"},
        {"GET /top?Name=a HTTP/1.0", "", "TALK a", "ENTRANCE"},
        {"POST /top HTTP/1.0", "Name=a", "TALK a", "ENTRANCE"},
    };
    for (const Case& c : cases) {
        for (const Route& route : routes) {
            const std::string length =
                route.body.empty() ? ""
                                   : "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
            const std::string request = std::string(route.requestLine) + "\r\n" + length +
                                        c.headers + "\r\n" + route.body;
            SCOPED_TRACE(request);
            TestRoom room;
            room.SetTemplate(TemplateId::Log, "LOG <!--%Msg%-->");
            room.SetTemplate(TemplateId::Talk, "TALK <!--%Name%-->");
            room.SetTemplate(TemplateId::Entrance, "ENTRANCE");
            const Answer answer = Dispatch(room, request);
            EXPECT_EQ(answer.status, 0);
            EXPECT_EQ(answer.bytes, Page(c.writes ? route.written : route.refused));
            EXPECT_EQ(room.RingLines().size(), c.writes ? 1u : 0u);
            EXPECT_EQ(room.view.Shown().size(), c.writes ? 1u : 0u);
        }
    }
}

// A page that posts nothing is answered with "304 Not Modified" when the client names its
// current tag: strongly or weakly (nginx weakens the tag of a page it compresses), in a
// list, or as "*". Anything else gets the whole page with the current tag.
TEST_F(DispatchTest, IfNoneMatchOfTheCurrentTagGetsNotModified) {
    PushMessage(t.ring, "a line");
    const std::string tag = PageTagOf(Dispatch(t, "GET /log HTTP/1.0\r\n\r\n").bytes);
    ASSERT_FALSE(tag.empty());
    const std::string rootTag = PageTagOf(Dispatch(t, "GET / HTTP/1.0\r\n\r\n").bytes);
    ASSERT_FALSE(rootTag.empty());
    EXPECT_NE(rootTag, tag);
    std::string stale = tag;
    stale[stale.size() - 2] = stale[stale.size() - 2] == '9' ? '8' : '9';  // another version

    struct Case {
        std::string headers;
        bool notModified;
    } cases[] = {
        {"If-None-Match: " + tag, true},
        {"if-none-match:" + tag + "  ", true},
        {"If-None-Match: W/" + tag, true},
        {"If-None-Match: \"x\", " + tag, true},
        {"If-None-Match: W/\"x\" ,W/" + tag + " , \"y\"", true},
        {"If-None-Match: ,," + tag, true},
        {"If-None-Match: *", true},
        {"If-None-Match: \"x\"\r\nIf-None-Match: " + tag, true},  // the last line counts
        {"If-None-Match: " + tag + "\r\nIf-None-Match: \"x\"", false},
        {"If-None-Match: " + stale, false},
        {"If-None-Match: " + rootTag, false},  // another page's tag
        {"If-None-Match: " + tag.substr(1, tag.size() - 2), false},  // unquoted
        {"If-None-Match: w/" + tag, false},    // the weak mark is case-sensitive
        {"If-None-Match: \"x\" " + tag, false},  // no comma: not a list
        {"If-None-Match: " + tag.substr(0, tag.size() - 1), false},  // unclosed
        {"If-None-Match:", false},
        {"If-None-Match: W/", false},  // the weak mark and nothing after it
        {"If-None-Match: \"x\", W/", false},
        {"If-None-Match: *, \"x\"", false},
        {"If-Match: " + tag, false},
        {"", false},
    };
    for (const char* method : {"GET", "HEAD"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(method) + " " + c.headers);
            const Answer answer = Dispatch(
                t, std::string(method) + " /log HTTP/1.0\r\n" + c.headers + "\r\n\r\n");
            EXPECT_EQ(answer.status, 0);
            EXPECT_EQ(answer.bytes, c.notModified
                                        ? NotModified(tag)
                                        : TaggedPage(tag, "LOG "));
        }
    }
    EXPECT_EQ(t.RingLines().size(), 1u);
}

// A post is never skipped, and what carries a form value or comes as a POST always gets
// its whole page, however sure the client is that it holds it; a new line changes the tag.
TEST_F(DispatchTest, PostsAndFormValuesAreNeverAnsweredFromATag) {
    const std::string tag = PageTagOf(Dispatch(t, "GET /log HTTP/1.0\r\n\r\n").bytes);
    ASSERT_FALSE(tag.empty());
    struct Case {
        std::string request;
        std::string page;
        std::size_t lines;  // in the ring afterwards
    } cases[] = {
        {"GET /log?Name=a&Msg=b HTTP/1.0\r\nIf-None-Match: *\r\n\r\n", "LOG b", 1},
        {"HEAD /log?Name=a&Msg=c HTTP/1.0\r\nIf-None-Match: " + tag + "\r\n\r\n", "LOG c", 2},
        {"POST /log HTTP/1.0\r\nIf-None-Match: *\r\nContent-Length: 12\r\n\r\nName=a&Msg=d",
         "LOG d", 3},
        {"POST /log HTTP/1.0\r\nIf-None-Match: *\r\n\r\n", "LOG ", 3},
        {"GET /log?Msg=e HTTP/1.0\r\nIf-None-Match: *\r\n\r\n", "LOG e", 3},
        {"GET /?Col=1 HTTP/1.0\r\nIf-None-Match: *\r\n\r\n", "ROOT ", 3},
        {"GET /top HTTP/1.0\r\nIf-None-Match: *\r\n\r\n", "ENTRANCE", 3},
        {"GET /top?Name=f HTTP/1.0\r\nIf-None-Match: *\r\n\r\n", "TALK f", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const Answer answer = Dispatch(t, c.request);
        EXPECT_EQ(answer.status, 0);
        EXPECT_EQ(answer.bytes, Page(c.page));
        EXPECT_EQ(t.RingLines().size(), c.lines);
    }

    // Each line pushed above made the first tag stale.
    const std::string request = "GET /log HTTP/1.0\r\nIf-None-Match: " + tag + "\r\n\r\n";
    const Answer after = Dispatch(t, request);
    const std::string now = PageTagOf(after.bytes);
    ASSERT_FALSE(now.empty());
    EXPECT_NE(now, tag);
    EXPECT_EQ(after.bytes, TaggedPage(now, "LOG "));
    EXPECT_EQ(Dispatch(t, "GET /log HTTP/1.0\r\nIf-None-Match: " + now + "\r\n\r\n").bytes,
              NotModified(now));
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
        // "GET /" posts nothing and carries its tag line.
        const bool tagged = !PageTagOf(answer.bytes).empty();
        EXPECT_EQ(tagged ? Untagged(answer.bytes) : answer.bytes, c.status == 0 ? Page(c.page) : "");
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
