#include "chat/message_ring.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "platform/send_buffer.h"
#include "support/test_support.h"

namespace {

// The block as a connection receives it.
std::string Block(MessageRing& ring) {
    SocketPair pair;
    auto out = std::make_unique<SendBuffer>(pair.server);
    AppendLogBlock(ring, *out);
    Flush(*out);
    pair.CloseServer();
    return ReadAll(pair.client);
}

std::string Breaks(int count) {
    std::string breaks;
    for (int i = 0; i < count; ++i) breaks += "<BR>\r\n";
    return breaks;
}

TEST(MessageRing, EmptyRingSendsTwentyBareBreaks) {
    MessageRing ring;
    EXPECT_EQ(Block(ring), Breaks(20));
}

TEST(MessageRing, NewestLineComesFirst) {
    MessageRing ring;
    PushMessage(ring, "A");
    PushMessage(ring, "B");
    PushMessage(ring, "C");
    EXPECT_EQ(Block(ring), "C<BR>\r\nB<BR>\r\nA<BR>\r\n" + Breaks(17));
}

TEST(MessageRing, OnlyTheTwentyNewestOfThirtyOneAreShown) {
    MessageRing ring;
    for (int i = 1; i <= 31; ++i) PushMessage(ring, ("L" + std::to_string(i)).c_str());
    std::string expected;
    for (int i = 31; i >= 12; --i) expected += "L" + std::to_string(i) + "<BR>\r\n";
    EXPECT_EQ(Block(ring), expected);
}

TEST(MessageRing, NullIsIgnored) {
    MessageRing ring;
    PushMessage(ring, nullptr);
    EXPECT_EQ(Block(ring), Breaks(20));
    PushMessage(ring, "first");
    PushMessage(ring, "second");
    PushMessage(ring, nullptr);
    EXPECT_EQ(Block(ring), "second<BR>\r\nfirst<BR>\r\n" + Breaks(18));
}

TEST(MessageRing, VersionChangesWithEveryPushAndOnlyThen) {
    MessageRing ring;
    const std::uint64_t before = RingVersion(ring);
    PushMessage(ring, nullptr);
    EXPECT_EQ(RingVersion(ring), before);
    PushMessage(ring, "A");
    const std::uint64_t afterOne = RingVersion(ring);
    EXPECT_NE(afterOne, before);
    PushMessage(ring, "A");  // the same text again is still a new line
    EXPECT_NE(RingVersion(ring), afterOne);
}

TEST(MessageRing, OverlongLinesAreCutAt1023Bytes) {
    MessageRing ring;
    std::string longLine(1500, 'z');
    PushMessage(ring, longLine.c_str());
    EXPECT_EQ(Block(ring), std::string(1023, 'z') + Breaks(20));
}

TEST(MessageRing, TheBlockIsNeverSentWhileItIsBeingCopied) {
    // A nearly full buffer to a peer that does not read: making room for the block
    // sends what was held and blocks there. A post from another thread must go through
    // meanwhile, and, as the copy comes only after that send, be the block's newest line.
    auto ring = std::make_unique<MessageRing>();
    for (int i = 0; i < 20; ++i) PushMessage(*ring, std::string(1000, 'a' + i).c_str());
    SocketPair pair;
    const int small = 4096;  // far less than what is held
    ASSERT_EQ(setsockopt(pair.server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    auto out = std::make_unique<SendBuffer>(pair.server);
    const std::string held(30000, '.');
    Append(*out, held);

    std::atomic<bool> appended{false}, pushed{false};
    std::thread worker([&] {
        AppendLogBlock(*ring, *out);
        appended = true;
        Flush(*out);
        pair.CloseServer();
    });
    const bool sending = WaitUntil([&] {
        int waiting = 0;
        return ioctl(pair.client, FIONREAD, &waiting) == 0 && waiting > 0;
    });
    std::thread poster([&] {
        PushMessage(*ring, "posted");
        pushed = true;
    });
    const bool pushedDuringTheSend = WaitUntil([&] { return pushed.load(); });
    const bool stillSending = !appended;

    // The peer reads again: the send ends, and with it the wait of a post held up by it.
    const std::string received = ReadAll(pair.client, 60);
    worker.join();
    poster.join();

    ASSERT_TRUE(sending);
    EXPECT_TRUE(stillSending) << "the held bytes went out without a wait";
    EXPECT_TRUE(pushedDuringTheSend) << "a post waited for the send";
    std::string expected = held + "posted<BR>\r\n";
    for (int i = 19; i >= 1; --i) expected += std::string(1000, 'a' + i) + "<BR>\r\n";
    EXPECT_EQ(received.substr(held.size(), 12), "posted<BR>\r\n");
    EXPECT_TRUE(received == expected) << received.size() << " bytes, not " << expected.size();
}

TEST(MessageRing, BlockHoldsExactlyTheLinesPushedWhateverTheirLengths) {
    // Slots are overwritten by longer, shorter, empty and over-long lines in turn.
    MessageRing ring;
    std::deque<std::string> newestFirst;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 100; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t length = i % 11 == 0 ? 0 : (seed >> 8) % 1400;
        const std::string line(length, static_cast<char>('a' + i % 26));
        PushMessage(ring, line.c_str());
        newestFirst.push_front(line.substr(0, 1023));
        if (i % 7 != 0 && i < 95) continue;
        SCOPED_TRACE(i);
        std::string expected;
        for (std::size_t k = 0; k < 20; ++k) {
            if (k < newestFirst.size()) expected += newestFirst[k];
            expected += "<BR>\r\n";
        }
        EXPECT_EQ(Block(ring), expected);
    }
}

}  // namespace
