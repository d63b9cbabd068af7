#include "http/dispatch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "http/request_reader.h"
#include "http/test_room.h"
#include "platform/socket_io.h"
#include "support/test_support.h"

namespace {

struct Answer {
    StatusCode status;
    std::string bytes;  // what the client received
};

// Reads `request` as a worker would, dispatches it and collects what was sent.
Answer Dispatch(TestRoom& t, const std::string& request) {
    SocketPair pair;
    SendText(pair.client, request);
    RequestBuffer buffer;
    Request parsed;
    Answer answer{ReadRequest(pair.server, 0, buffer, parsed), {}};
    if (answer.status != 0) return answer;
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
        {"Sec-Fetch-Site: same-site\r\nSec-Fetch-Site: cross-site\r\n", false},  // the last
        {"Sec-Fetch-Site: same-site\r\n", true},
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

}  // namespace
