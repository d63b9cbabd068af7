#include "http/request_reader.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http/test_room.h"
#include "platform/socket_receive.h"
#include "support/test_support.h"

namespace {

struct Reading {
    RequestBuffer buffer;
    Request request;
    StatusCode status = -1;
};

std::string Field(const char* text) { return text ? std::string(text) : "<absent>"; }

std::string Body(const Reading& r) {
    if (r.request.body == nullptr) return "<absent>";
    const char* end = r.buffer.data + r.buffer.length;
    return std::string(static_cast<const char*>(r.request.body), end);
}

struct Feeding {
    int timeout = 5;
    int pauseMs = 0;          // after each part has been taken, before the next is sent
    bool closeAfter = false;  // the peer half-closes after the last part
};

// Feeds `parts` to a reader on another thread; each part is sent only once the reader
// has taken the one before, so that every part is a read of its own. A part the reader
// has not taken within the wait fails the test: sending the next one then would merge
// the two into one read and leave the split untested.
void ReadInParts(const std::vector<std::string>& parts, Reading& out, Feeding how = {}) {
    SocketPair pair;
    std::thread reader(
        [&] { out.status = ReadRequest(pair.server, how.timeout, out.buffer, out.request); });
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 && !WaitUntil([&] { return BytesWaiting(pair.server) == 0; }, 5000)) {
            ADD_FAILURE() << "part " << i - 1 << " was not read within 5 s; the parts would merge";
            break;
        }
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(how.pauseMs));
        SendText(pair.client, parts[i]);
    }
    if (how.closeAfter) shutdown(pair.client, SHUT_WR);
    reader.join();
}

// Everything is waiting before the reader starts, so it all comes in one read.
void ReadAtOnce(const std::string& bytes, Reading& out, int timeout = 0) {
    SocketPair pair;
    SendText(pair.client, bytes);
    out.status = ReadRequest(pair.server, timeout, out.buffer, out.request);
}

TEST(RequestReader, CompleteRequestInOneRead) {
    Reading r;
    ReadAtOnce("GET / HTTP/1.0\r\n\r\n", r);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(Field(r.request.method), "GET");
    EXPECT_EQ(Field(r.request.uri), "/");
    EXPECT_EQ(Field(r.request.version), "HTTP/1.0");
    EXPECT_EQ(Field(r.request.userAgent), "<absent>");
    EXPECT_EQ(r.request.contentLength, 0);
    EXPECT_EQ(Body(r), "");
}

TEST(RequestReader, WaitsForABodyThatArrivesLater) {
    Reading r;
    ReadInParts({"POST /log HTTP/1.0\r\nContent-Length: 20\r\n\r\n", "Name=taro&Msg=hello!"}, r);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(Body(r), "Name=taro&Msg=hello!");
}

// A sound incremental reader gives the same record however the request is cut.
TEST(RequestReader, SameRecordAtEverySplitOffset) {
    const std::vector<std::string> requests = {
        "POST /log?x=1 HTTP/1.0\r\nContent-Length: 5\r\nUser-Agent:  Mozilla/4.0\r\n\r\nabcde",
        "POST /log?x=1 HTTP/1.0\nContent-Length: 5\nUser-Agent:  Mozilla/4.0\n\nabcde",
        "POST /log?x=1 HTTP/1.0\rContent-Length: 5\rUser-Agent:  Mozilla/4.0\r\rabcde",
    };
    for (const std::string& request : requests) {
        for (std::size_t cut = 1; cut < request.size(); ++cut) {
            SCOPED_TRACE(::testing::Message() << "request " << &request - &requests[0]
                                              << ", cut at " << cut);
            Reading r;
            ReadInParts({request.substr(0, cut), request.substr(cut)}, r);
            ASSERT_EQ(r.status, 0);
            EXPECT_EQ(Field(r.request.method), "POST");
            EXPECT_EQ(Field(r.request.uri), "/log?x=1");
            EXPECT_EQ(Field(r.request.version), "HTTP/1.0");
            EXPECT_EQ(r.request.contentLength, 5);
            EXPECT_EQ(Field(r.request.userAgent), "  Mozilla/4.0");
            EXPECT_EQ(Body(r), "abcde");
        }
    }
}

// A request whose lines end in a lone CR, the last CR ending the head, comes out the same
// at every split when the client then half-closes: the close tells that no LF follows.
TEST(RequestReader, LoneCrRequestAtEverySplitOffsetThenTheClose) {
    const std::string request = "GET /log?x=1 HTTP/1.0\rContent-Length: 0\rUser-Agent: a\r\r";
    for (std::size_t cut = 1; cut <= request.size(); ++cut) {
        SCOPED_TRACE(::testing::Message() << "cut at " << cut);
        Reading r;
        std::vector<std::string> parts = {request.substr(0, cut)};
        if (cut < request.size()) parts.push_back(request.substr(cut));
        ReadInParts(parts, r, {.closeAfter = true});
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(Field(r.request.method), "GET");
        EXPECT_EQ(Field(r.request.uri), "/log?x=1");
        EXPECT_EQ(Field(r.request.version), "HTTP/1.0");
        EXPECT_EQ(Field(r.request.userAgent), " a");
        EXPECT_EQ(Body(r), "");
    }
}

// A CR that ends the data waits a short grace for its LF; then, or when the peer has
// closed, it ends its line alone. The grace never runs past the request's deadline.
TEST(RequestReader, FinalLoneCrEndsItsLineAfterTheGraceOrTheClose) {
    struct Case {
        const char* sent;
        bool closeAfter;
        int timeout;
        StatusCode expected;
    } cases[] = {
        {"GET / HTTP/1.0\r\r", false, 5, 0},
        {"GET / HTTP/1.0\r\r", true, 5, 0},
        {"GET / HTTP/1.0\r\n\r", false, 5, 0},
        {"GET / HTTP/1.0\r\r", false, 0, 0},  // a deadline at once still takes the CR
        {"GET / HTTP/1.0\r", true, 5, 500},    // a request line alone, and the peer gone
        {"GET / HTTP/1.0\r", false, 1, 408},
        {"POST / HTTP/1.0\rContent-Length: 2\r\r", false, 1, 408},  // the body never came
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sent << (c.closeAfter ? " + close" : "")
                                          << ", timeout " << c.timeout);
        Reading r;
        SocketPair pair;
        SendText(pair.client, c.sent);
        if (c.closeAfter) shutdown(pair.client, SHUT_WR);
        r.status = ReadRequest(pair.server, c.timeout, r.buffer, r.request);
        EXPECT_EQ(r.status, c.expected);
        if (c.expected != 0) continue;
        EXPECT_EQ(Field(r.request.version), "HTTP/1.0");
        EXPECT_EQ(Body(r), "");
    }
}

// An LF that comes only after the grace has ended its CR's line still belongs to that
// line end: it neither ends the head nor joins the body.
TEST(RequestReader, CrLfSplitBeyondTheGraceIsStillOneLineEnd) {
    struct Case {
        std::string first, second;
        const char* method;
        const char* userAgent;
        const char* body;
    } cases[] = {
        {"GET / HTTP/1.0\r", "\nUser-Agent: x\r\n\r\n", "GET", " x", ""},
        {"POST / HTTP/1.0\r\nContent-Length: 2\r\n\r", "\nab", "POST", "<absent>", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        Reading r;
        ReadInParts({c.first, c.second}, r, {.pauseMs = 1000});  // well beyond the grace
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(Field(r.request.method), c.method);
        EXPECT_EQ(Field(r.request.userAgent), c.userAgent);
        EXPECT_EQ(Body(r), c.body);
    }
}

TEST(RequestReader, RequestLineSplitsAtTheFirstTwoSpaces) {
    struct Case {
        const char* line;
        const char* method;
        const char* uri;
        const char* version;
    } cases[] = {
        {"GET / HTTP/1.0", "GET", "/", "HTTP/1.0"},
        {"GET  / HTTP/1.0", "GET", "", "/ HTTP/1.0"},
        {"GET / HTTP/1.0 extra", "GET", "/", "HTTP/1.0 extra"},
        {"GET /", "GET", "/", "<absent>"},
        {"GET", "GET", "<absent>", "<absent>"},
        {" GET /", "", "GET", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Reading r;
        ReadAtOnce(std::string(c.line) + "\r\nHost: x\r\n\r\n", r);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(Field(r.request.method), c.method);
        EXPECT_EQ(Field(r.request.uri), c.uri);
        EXPECT_EQ(Field(r.request.version), c.version);
    }
}

TEST(RequestReader, AnEmptyFirstLineStartsTheBodyAtOnce) {
    Reading r;
    ReadAtOnce("\r\nGET / HTTP/1.0\r\n\r\n", r);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.request.method, nullptr);
    EXPECT_EQ(Body(r), "GET / HTTP/1.0\r\n\r\n");
}

TEST(RequestReader, HeadersByNameIgnoringCaseLaterOnesWin) {
    Reading r;
    ReadAtOnce("GET / HTTP/1.0\r\nno colon here\r\nuser-AGENT:first\r\nUSER-AGENT: a: b\r\n"
               "Content-Length: 99\r\ncontent-length:2\r\nX-Content-Length: 7\r\n\r\nxy",
               r);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(Field(r.request.userAgent), " a: b");
    EXPECT_EQ(r.request.contentLength, 2);
    EXPECT_EQ(Body(r), "xy");
}

// The value goes through the classic text-to-integer conversion in 32 bits; the 30
// body bytes are enough for every positive value in the table.
TEST(RequestReader, ContentLengthConversion) {
    struct Case {
        const char* value;
        int expected;
    } cases[] = {
        {"20", 20},         {" \t20", 20},   {"+7x", 7},   {"abc", 0},
        {"", 0},            {"-1", -1},      {"-0", 0},    {"4294967295", -1},
        {"4294967316", 20}, {"2147483648", -2147483647 - 1},
    };
    const std::string body(30, 'b');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Reading r;
        const std::string head = std::string("POST / HTTP/1.0\r\nContent-Length:") + c.value;
        ReadAtOnce(head + "\r\n\r\n" + body, r);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.request.contentLength, c.expected);
        EXPECT_EQ(Body(r), body);  // bytes beyond the length stay part of the body
    }
}

TEST(RequestReader, CompletionCountsBodyBytes) {
    using namespace std::string_view_literals;  // the literals hold zero bytes
    struct Case {
        std::string_view request;
        StatusCode expected;  // timeout 0: an incomplete request ends in 408
    } cases[] = {
        {"POST / HTTP/1.0\r\nContent-Length: -1\r\n\r\n"sv, 0},
        {"POST / HTTP/1.0\r\n\r\nName=x"sv, 0},
        {"POST / HTTP/1.0\r\nContent-Length: 4\r\n\r\nabc"sv, 408},
        {"POST / HTTP/1.0\r\nContent-Length: 3\r\n\r\na\0c"sv, 0},
        {"GET / HTTP/1.0\r\nHost: a\0b\r\n\r\n"sv, 408},  // the head is never parsed past it
        {"GET / HTTP/1.0\r\nHost: x\r\n"sv, 408},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.request));
        Reading r;
        ReadAtOnce(std::string(c.request), r);
        EXPECT_EQ(r.status, c.expected);
    }
}

TEST(RequestReader, SizeLimitIs8190BytesOverAllReads) {
    auto request = [](std::size_t total) {
        const std::string head = "GET /", tail = " HTTP/1.0\r\n\r\n";
        return head + std::string(total - head.size() - tail.size(), 'a') + tail;
    };
    Reading fits;
    ReadAtOnce(request(8190), fits);
    EXPECT_EQ(fits.status, 0);
    EXPECT_EQ(Field(fits.request.uri).size(), 8190 - std::string("GET  HTTP/1.0\r\n\r\n").size());

    Reading tooLong;
    ReadAtOnce(request(8191), tooLong);
    EXPECT_EQ(tooLong.status, 414);

    struct Case {
        std::size_t first;
        std::size_t total;
        StatusCode expected;
    } split[] = {{8000, 8190, 0}, {8000, 8191, 414}, {8186, 8190, 0}, {8189, 8191, 414}};
    for (const Case& c : split) {
        SCOPED_TRACE(::testing::Message() << c.first << " then " << c.total - c.first);
        const std::string whole = request(c.total);
        Reading r;
        ReadInParts({whole.substr(0, c.first), whole.substr(c.first)}, r);
        EXPECT_EQ(r.status, c.expected);
    }
}

// What the close needs to know: whether the client may still send once its reply has
// gone. A GET or HEAD that ended the client's part may be closed at once; anything
// that carries or may carry more bytes is drained.
TEST(RequestReader, WhetherTheClientMaySendMore) {
    const struct {
        const char* name;
        std::string sent;
        bool maySend;
    } cases[] = {
        {"a GET", "GET /log HTTP/1.0\r\n\r\n", false},
        {"a HEAD, any case", "head / HTTP/1.0\r\nHost: a\r\n\r\n", false},
        {"a POST", "POST /log HTTP/1.0\r\nContent-Length: 6\r\n\r\nName=a", true},
        {"a POST without a body", "POST /log HTTP/1.0\r\n\r\n", true},
        {"a GET with a body", "GET / HTTP/1.0\r\nContent-Length: 2\r\n\r\nab", true},
        {"another method", "PUT / HTTP/1.0\r\n\r\n", true},
        {"bytes past the request", "GET / HTTP/1.0\r\n\r\nGET / HTTP/1.0\r\n\r\n", true},
        {"a head that ended at a lone CR", "GET / HTTP/1.0\r\r", true},
        {"a request too long (414)", "GET /" + std::string(9000, 'a'), true},
        {"a request not in time (408)", "GET / HTTP/1.0\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reading r;
        ReadAtOnce(c.sent, r);
        EXPECT_EQ(ClientMaySendMore(r.buffer, r.request, r.status), c.maySend)
            << "read status " << r.status;
    }
}

TEST(RequestReader, PeerClosingEarlyIs500) {
    for (const char* sent : {"", "GET / HT"}) {
        SCOPED_TRACE(sent);
        SocketPair pair;
        SendText(pair.client, sent);
        shutdown(pair.client, SHUT_WR);
        Reading r;
        EXPECT_EQ(ReadRequest(pair.server, 5, r.buffer, r.request), 500);
    }
}

TEST(RequestReader, SilenceEndsIn408) {
    for (int timeout : {1, 0, -3}) {  // below 0 counts as 0: the wait returns at once
        SCOPED_TRACE(timeout);
        SocketPair pair;
        Reading r;
        EXPECT_EQ(ReadRequest(pair.server, timeout, r.buffer, r.request), 408);
    }
}

}  // namespace
