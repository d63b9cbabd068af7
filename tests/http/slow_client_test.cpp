// Slow clients against one slot. A client that sends its request a byte at a time, each
// byte well within the timeout, still has to be in within `timeout` seconds, so it gets
// its 408 and gives its slot back to the browsers queued behind it. A client that takes
// nothing of its page for `timeout` seconds is given up; one that keeps reading, however
// slowly in all, gets the whole page.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "http/server.h"
#include "http/test_room.h"
#include "program/server_commands.h"
#include "support/server_rig.h"
#include "support/test_support.h"

namespace {

const std::string kTimedOut =
    "HTTP/1.0 408 Request Time-out\r\nPragma: no-cache\r\nServer: Kestavor/0.8c\r\n"
    "Content-type: text/plain\r\nContent-Length: 16\r\nConnection: Close\r\n\r\n"
    "Request Time-out";

// Sends `head` at once, then `trickled` one byte every 250 ms, until done or the server
// has closed; `sent` counts the trickled bytes that went out.
class Trickler {
public:
    Trickler(int port, const std::string& head, const std::string& trickled)
        : fd_(ConnectLoopback(port)), thread_([this, head, trickled] {
              SendText(fd_, head);
              for (char byte : trickled) {
                  if (send(fd_, &byte, 1, MSG_NOSIGNAL) != 1) return;
                  ++sent;
                  std::this_thread::sleep_for(std::chrono::milliseconds(250));
              }
          }) {}
    ~Trickler() {
        shutdown(fd_, SHUT_RDWR);  // ends the sending at once if the test failed early
        thread_.join();
        close(fd_);
    }
    int fd() const { return fd_; }
    std::atomic<std::size_t> sent{0};

private:
    int fd_;
    std::thread thread_;
};

struct SlowCase {
    const char* name;
    std::string head;      // sent at once
    std::string trickled;  // a byte at a time: 18 or 12 bytes, 4.5 or 3 s in all
};

TEST(SlowClient, GetsItsTimeOutWithinTheTimeoutAndFreesItsSlot) {
    const SlowCase cases[] = {
        {"slow head", "", "GET / HTTP/1.0\r\n\r\n"},
        {"slow body", "POST /log HTTP/1.0\r\nContent-Length: 12\r\n\r\n", "Name=a&Msg=b"},
    };
    TestRoom t;
    t.SetTemplate(TemplateId::Root, "ROOT");
    t.SetTemplate(TemplateId::Log, "LOG");
    Server server{t.room};
    const int port = FreePort();
    t.WriteServerSettings(port, 1, 1);  // one slot, Timeout=1
    ASSERT_TRUE(StartCommand(server));
    for (const SlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Trickler slow(port, c.head, c.trickled);
        ASSERT_GE(slow.fd(), 0);
        for (int i = 0; i < 1000 && slow.sent == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GT(slow.sent.load(), 0u);
        const int queued = ConnectLoopback(port);  // waits behind it for the only slot
        ASSERT_GE(queued, 0);
        SendText(queued, "GET / HTTP/1.0\r\n\r\n");

        EXPECT_EQ(ReadAll(slow.fd(), 10), kTimedOut);
        // It was cut off while it was still trickling, each byte within the timeout.
        EXPECT_LT(slow.sent.load(), c.trickled.size());
        EXPECT_EQ(Untagged(ReadAll(queued, 10)), Page("ROOT"));
        close(queued);
    }
    StopServer(server);
    EXPECT_TRUE(WaitForWorkers(server, 10000));
    EXPECT_TRUE(t.RingLines().empty());  // the slow post never got through
}

struct LargePageRoom : ::testing::Test {
    void SetUp() override {
        t.SetTemplate(TemplateId::Root, large);
        t.SetTemplate(TemplateId::Log, "LOG");
        t.WriteServerSettings(port, 1, 1);  // one slot, Timeout=1
        ASSERT_TRUE(StartCommand(server));
    }
    void TearDown() override {
        StopServer(server);
        EXPECT_TRUE(WaitForWorkers(server, 10000));
    }
    const std::string large = std::string(kLargePageBytes, 'p');
    TestRoom t;
    Server server{t.room};
    const int port = FreePort();
};

// Everything that arrives on `fd` until its end, and whether that end was a reset.
struct Received {
    std::string bytes;
    bool reset = false;
};
Received ReadToTheEnd(int fd) {
    Received got;
    char piece[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) return got;
        const ssize_t n = recv(fd, piece, sizeof piece, 0);
        if (n < 0) got.reset = errno == ECONNRESET;
        if (n <= 0) return got;
        got.bytes.append(piece, static_cast<std::size_t>(n));
    }
}

// The kernel grows the server's send buffer while the client takes nothing, and each
// growth let a send go on; what counts is what the client took. So a client that took
// nothing for twice the Timeout finds its reply given up (reset) when it reads at last,
// rather than having it go on, and the client queued behind it is served.
TEST_F(LargePageRoom, ClientThatNeverReadsIsGivenUpAndTheNextIsServed) {
    const int stalled = HoldPage(port);  // its page has begun: it holds the only slot
    ASSERT_GE(stalled, 0);
    const int queued = ConnectLoopback(port);
    ASSERT_GE(queued, 0);
    SendText(queued, "GET /log HTTP/1.0\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::seconds(2));  // twice the Timeout

    const Received late = ReadToTheEnd(stalled);
    close(stalled);
    EXPECT_TRUE(late.reset) << "the reply that its client took nothing of went on";
    EXPECT_LT(late.bytes.size(), Page(large).size());
    EXPECT_EQ(Untagged(ReadAll(queued, 20)), Page("LOG")) << "the stalled client kept the slot";
    close(queued);
}

// Bytes after a complete request (a CR LF after a POST body, a pipelined request, the LF
// of a head that ended at a lone CR) are read and discarded at the close, so they no
// longer turn it into a reset that cuts the page still on its way.
TEST_F(LargePageRoom, BytesAfterTheRequestLeaveThePageWhole) {
    const struct {
        const char* name;
        std::string request;
        std::string after;  // sent once the page has begun
        bool tagged;        // a page that posts nothing has its ETag line
    } cases[] = {
        {"CR LF after a POST body", "POST / HTTP/1.0\r\nContent-Length: 6\r\n\r\nName=a", "\r\n",
         false},
        {"a pipelined request", "GET / HTTP/1.0\r\n\r\n", "GET / HTTP/1.0\r\n\r\n", true},
        {"the LF after a final lone CR", "GET / HTTP/1.0\r\n\r", "\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int client = NarrowClient(port, 16 * 1024);
        ASSERT_GE(client, 0);
        SendText(client, c.request);
        ASSERT_TRUE(Answered(client, 10000));
        SendText(client, c.after);
        const Received got = ReadToTheEnd(client);
        close(client);
        EXPECT_FALSE(got.reset);
        const std::string page = c.tagged ? Untagged(got.bytes) : got.bytes;
        EXPECT_EQ(page.size(), Page(large).size());
        EXPECT_TRUE(page == Page(large));
    }
}

TEST_F(LargePageRoom, ClientThatKeepsReadingSlowlyGetsTheWholePage) {
    const int slow = NarrowClient(port, 16 * 1024);
    ASSERT_GE(slow, 0);
    SendText(slow, "GET / HTTP/1.0\r\n\r\n");
    // A few KB every 50 ms: seconds for the page in all, far more than the Timeout, and
    // never a pause near it.
    std::string got;
    char piece[4096];
    for (int i = 0; i < 20000; ++i) {
        pollfd p{slow, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        const ssize_t n = recv(slow, piece, sizeof piece, 0);
        if (n <= 0) break;
        got.append(piece, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    close(slow);
    EXPECT_EQ(Untagged(got).size(), Page(large).size());
    EXPECT_TRUE(Untagged(got) == Page(large));
}

}  // namespace
