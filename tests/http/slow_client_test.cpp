// Clients that send a request a byte at a time, each byte well within the timeout: the
// whole request still has to be in within `timeout` seconds, so such a client gets its
// 408 and gives its slot back to the browsers queued behind it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "http/server.h"
#include "http/test_room.h"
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
    ASSERT_TRUE(StartServer(server));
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
        EXPECT_EQ(ReadAll(queued, 10), Page("ROOT"));
        close(queued);
    }
    StopServer(server);
    EXPECT_TRUE(WaitForWorkers(server, 10000));
    EXPECT_TRUE(t.RingLines().empty());  // the slow post never got through
}

}  // namespace
