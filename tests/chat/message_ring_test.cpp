#include "chat/message_ring.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <vector>
#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "platform/address_prefix.h"
#include "platform/send_buffer.h"
#include "support/room_shortcuts.h"
#include "support/test_support.h"

namespace {

// The block as a connection receives it.
std::string Block(MessageRing& ring) {
    // All is sent before anything is read, so the block must fit in the socket's buffer: at most
    // 20 lines of 1023 bytes and a 6-byte break, 20580 bytes. Closing the server end lets ReadAll
    // finish.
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

// The block has twenty breaks however few lines there are, so the tests below fill up with
// Breaks(20 - lines).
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
    // Of L1 to L31 the twenty newest are L31 down to L12.
    for (int i = 31; i >= 12; --i) expected += "L" + std::to_string(i) + "<BR>\r\n";
    EXPECT_EQ(Block(ring), expected);
}

// A null push neither adds an empty line nor moves the others down.
TEST(MessageRing, NullIsIgnored) {
    MessageRing ring;
    PushMessage(ring, nullptr);
    EXPECT_EQ(Block(ring), Breaks(20));
    PushMessage(ring, "first");
    PushMessage(ring, "second");
    PushMessage(ring, nullptr);
    EXPECT_EQ(Block(ring), "second<BR>\r\nfirst<BR>\r\n" + Breaks(18));
}

// The version stands for pushes, not for content: comparing texts instead would miss a line said
// twice.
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
    // The first of the twenty breaks ends the long line itself; the other nineteen are the empty
    // slots.
    EXPECT_EQ(Block(ring), std::string(1023, 'z') + Breaks(20));
}

TEST(MessageRing, TheBlockIsNeverSentWhileItIsBeingCopied) {
    // A nearly full buffer to a peer that does not read: making room for the block
    // sends what was held and blocks there. A post from another thread must go through
    // meanwhile, and, as the copy comes only after that send, be the block's newest line.
    auto ring = std::make_unique<MessageRing>();
    // Twenty lines of 1000 bytes, from 'a' to 't', so that each can be told apart in the block.
    for (int i = 0; i < 20; ++i) PushMessage(*ring, std::string(1000, 'a' + i).c_str());
    SocketPair pair;
    const int small = 4096;  // far less than what is held
    // Has to be set before the worker sends, or the held 30000 bytes might fit in the kernel and
    // nothing would block.
    ASSERT_EQ(setsockopt(pair.server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    auto out = std::make_unique<SendBuffer>(pair.server);
    const std::string held(30000, '.');
    Append(*out, held);

    std::atomic<bool> appended{false}, pushed{false};
    std::thread worker([&] {
        AppendLogBlock(*ring, *out);
        // Set between the append and the flush, so it marks the return of AppendLogBlock and not
        // the end of the reply.
        appended = true;
        Flush(*out);
        pair.CloseServer();
    });
    // Bytes at the client show that the worker is inside its send; the post is started only after
    // that.
    const bool sending = WaitUntil([&] {
        int waiting = 0;
        return ioctl(pair.client, FIONREAD, &waiting) == 0 && waiting > 0;
    });
    std::thread poster([&] {
        PushMessage(*ring, "posted");
        pushed = true;
    });
    const bool pushedDuringTheSend = WaitUntil([&] { return pushed.load(); });
    // Taken before the client reads: if the append is still not done here, the post went through
    // while the send was blocked.
    const bool stillSending = !appended;

    // The peer reads again: the send ends, and with it the wait of a post held up by it.
    const std::string received = ReadAll(pair.client, 60);
    worker.join();
    poster.join();

    // The checks wait until both threads are joined, because a failing ASSERT returns from the
    // test and destroying a joinable std::thread ends the program.
    ASSERT_TRUE(sending);
    EXPECT_TRUE(stillSending) << "the held bytes went out without a wait";
    EXPECT_TRUE(pushedDuringTheSend) << "a post waited for the send";
    std::string expected = held + "posted<BR>\r\n";
    // The post pushed the 'a' line out of the twenty shown, so the loop stops at 1, the 'b' line.
    for (int i = 19; i >= 1; --i) expected += std::string(1000, 'a' + i) + "<BR>\r\n";
    EXPECT_EQ(received.substr(held.size(), 12), "posted<BR>\r\n");
    // Compared as a bool so that a failure prints two sizes and not two texts of some 49 KB.
    EXPECT_TRUE(received == expected) << received.size() << " bytes, not " << expected.size();
}

TEST(MessageRing, BlockHoldsExactlyTheLinesPushedWhateverTheirLengths) {
    // Slots are overwritten by longer, shorter, empty and over-long lines in turn.
    MessageRing ring;
    // A plain model of the ring: the lines as they should be shown, newest in front, already cut
    // to 1023 bytes.
    std::deque<std::string> newestFirst;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 100; ++i) {
        // A fixed seed and unsigned wrap-around give the same lengths on each run, so a failure
        // can be repeated. The shift leaves out the low bits, which vary least in such a
        // generator. Lengths reach 1399, beyond the cut.
        seed = seed * 1103515245u + 12345u;
        const std::size_t length = i % 11 == 0 ? 0 : (seed >> 8) % 1400;
        const std::string line(length, static_cast<char>('a' + i % 26));
        PushMessage(ring, line.c_str());
        newestFirst.push_front(line.substr(0, 1023));
        // Compares after every seventh push and after each of the last five, when the slots have
        // been reused several times.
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

// A ring of lines "L<n>" pushed in the order given, each from address "192.0.2.<n % 2>".
void PushNumbered(MessageRing& ring, std::initializer_list<int> numbers) {
    for (const int n : numbers) {
        const std::string text = "L" + std::to_string(n);
        const std::string address = "192.0.2." + std::to_string(n % 2);
        PushRingLine(ring, text.c_str(),
                     {RingLineKind::Talk, "name" + std::to_string(n), address.c_str(), n, text});
    }
}

// The default `skip` of 0 leaves nothing out, as the ranges used here begin at 1 or later.
std::vector<int> Range(int first, int last, int skip = 0) {
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n)
        if (n != skip) numbers.push_back(n);
    return numbers;
}

void PushNumbered(MessageRing& ring, const std::vector<int>& numbers) {
    // The braces choose the initializer_list overload; the vector one would call itself without
    // end.
    for (const int n : numbers) PushNumbered(ring, {n});
}

// Returns 0 when no line has that text; a real id is not 0, which the listing test checks.
std::uint64_t IdOf(MessageRing& ring, const std::string& text) {
    for (const RingLineInfo& line : ListRingLines(ring))
        if (line.html == text) return line.id;
    return 0;
}

TEST(MessageRing, ListsWhatIsToldOfEachLineNewestFirstUnderAnIdThatStays) {
    MessageRing ring;
    PushRingLine(ring, "<B>taro</B> &gt hi",
                 {RingLineKind::Talk, "\x91\xBE\x98Y", "2001:db8::5", 1709640420, "hi & <b>"});
    PushRingLine(ring, "[in] hanako", {RingLineKind::Entry, "hanako", "192.0.2.7", 1709640480, {}});
    std::vector<RingLineInfo> lines = ListRingLines(ring);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].kind, RingLineKind::Entry);
    EXPECT_EQ(lines[0].name, "hanako");
    EXPECT_EQ(lines[0].address, "192.0.2.7");
    EXPECT_EQ(lines[0].when, 1709640480);
    // An entry pushed with an empty text is listed with one, though its HTML is not empty.
    EXPECT_EQ(lines[0].text, "");
    EXPECT_EQ(lines[1].kind, RingLineKind::Talk);
    EXPECT_EQ(lines[1].name, "\x91\xBE\x98Y");
    EXPECT_EQ(lines[1].text, "hi & <b>");
    EXPECT_EQ(lines[1].html, "<B>taro</B> &gt hi");
    const std::uint64_t taro = lines[1].id;
    EXPECT_NE(taro, 0u);
    EXPECT_NE(lines[0].id, taro);
    // The id stays while newer lines push the line down, and is never given again.
    PushNumbered(ring, Range(1, 28));
    // With the two lines above and L1 to L28 the ring holds 30, and this is the oldest. L29 is the
    // one that pushes it out.
    EXPECT_EQ(IdOf(ring, "<B>taro</B> &gt hi"), taro);
    PushNumbered(ring, {29});
    EXPECT_EQ(IdOf(ring, "<B>taro</B> &gt hi"), 0u);  // pushed out
    for (const RingLineInfo& line : ListRingLines(ring)) EXPECT_GT(line.id, taro);
}

TEST(MessageRing, AValueTooLongIsCutAfterAWholeCharacter) {
    MessageRing ring;
    // 1022 + 2 = 1024 bytes: a cut at 1023 would keep the lead byte 91 alone, so the whole
    // character goes and 1022 remain.
    const std::string name = std::string(1022, 'n') + "\x91\xBE";  // a character across 1023
    PushRingLine(ring, "x", {RingLineKind::Talk, name, "192.0.2.1", 0, name});
    const RingLineInfo line = ListRingLines(ring).at(0);
    EXPECT_EQ(line.name, std::string(1022, 'n'));
    EXPECT_EQ(line.text, std::string(1022, 'n'));
}

// A removal leaves the ring as one that never held the line: the same page bytes and
// the same lines, now and after the next pushes.
TEST(MessageRing, ARemovedLineLeavesTheRingAsIfItHadNeverCome) {
    struct Case {
        int pushed;     // lines L1..L<pushed>
        int removed;    // the line removed
    } cases[] = {{30, 25}, {30, 30}, {30, 11}, {30, 5}, {3, 2}, {1, 1}, {45, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pushed) + " less " + std::to_string(c.removed));
        MessageRing ring;
        PushNumbered(ring, Range(1, c.pushed));
        const std::uint64_t before = RingVersion(ring);
        const std::uint64_t id = IdOf(ring, "L" + std::to_string(c.removed));
        ASSERT_NE(id, 0u);
        RingLineInfo removed;
        EXPECT_TRUE(RemoveRingLine(ring, id, &removed));
        EXPECT_EQ(removed.html, "L" + std::to_string(c.removed));
        EXPECT_NE(RingVersion(ring), before);

        MessageRing never;
        PushNumbered(never, Range(std::max(1, c.pushed - 29), c.pushed, c.removed));
        EXPECT_EQ(Block(ring), Block(never));
        EXPECT_EQ(ListRingLines(ring).size(), ListRingLines(never).size());
        for (int more = 1; more <= 3; ++more) {
            PushNumbered(ring, {100 + more});
            PushNumbered(never, {100 + more});
            EXPECT_EQ(Block(ring), Block(never));
            EXPECT_EQ(ListRingLines(ring).size(), ListRingLines(never).size());
        }
        EXPECT_FALSE(RemoveRingLine(ring, id));  // gone for good
    }
}

TEST(MessageRing, RemovesEveryLineOfAnAddressAndNothingElse) {
    MessageRing ring;
    PushNumbered(ring, Range(1, 30));
    AddressPrefix odd;
    ASSERT_TRUE(ParseAddressPrefix("192.0.2.1", odd));
    const std::uint64_t before = RingVersion(ring);
    EXPECT_EQ(RemoveRingLinesFrom(ring, odd), 15);
    std::string expected;
    for (int n = 30; n >= 2; n -= 2) expected += "L" + std::to_string(n) + "<BR>\r\n";
    EXPECT_EQ(Block(ring), expected + Breaks(5));
    const std::uint64_t after = RingVersion(ring);
    EXPECT_NE(after, before);
    EXPECT_EQ(RemoveRingLinesFrom(ring, odd), 0);
    EXPECT_EQ(RingVersion(ring), after);  // nothing went, nothing changed

    // Wherever the ring's newest slot stands, so that the emptied slots run past the
    // end of its storage: the ring is as one that only ever held the even lines.
    for (const int pushed : {31, 37, 44, 59}) {
        SCOPED_TRACE(pushed);
        MessageRing moved;
        PushNumbered(moved, Range(1, pushed));
        EXPECT_EQ(RemoveRingLinesFrom(moved, odd), 15);
        MessageRing never;
        for (int n = pushed - 29; n <= pushed; ++n)
            if (n % 2 == 0) PushNumbered(never, {n});
        for (int more = 0; more < 2; ++more) {
            EXPECT_EQ(Block(moved), Block(never));
            std::vector<std::string> movedLines, neverLines;
            for (const RingLineInfo& line : ListRingLines(moved)) movedLines.push_back(line.html);
            for (const RingLineInfo& line : ListRingLines(never)) neverLines.push_back(line.html);
            EXPECT_EQ(movedLines, neverLines);
            PushNumbered(moved, {100 + more});
            PushNumbered(never, {100 + more});
        }
    }
}

}  // namespace
