// A reply gathered piece by piece must reach the peer whole and in order, whatever the
// sizes of the pieces against the buffer's capacity.
#include "platform/send_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket_receive.h"
#include "support/test_support.h"

namespace {

constexpr std::size_t kCap = SendBuffer::kCapacity;

std::string Piece(std::size_t size, std::size_t index) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (index + i / 97) % 26);
    return bytes;
}

TEST(SendBuffer, PiecesArriveWholeAndInOrder) {
    const std::vector<std::vector<std::size_t>> plans = {
        {0, 1, 5, 0},
        {kCap},                       // exactly full
        {kCap - 1, 1, 1},             // the last byte of room, then one more
        {100, kCap},                  // held bytes must leave before a full-size piece
        {10, 3 * kCap + 7, 20},       // a piece larger than the buffer goes straight out
        {kCap / 2, kCap / 2 + 1, kCap / 3, kCap / 3, kCap / 3, 2},
    };
    for (std::size_t plan = 0; plan < plans.size(); ++plan) {
        SocketPair pair;
        std::string expected;
        std::string received;
        std::thread reader([&] { received = ReadAll(pair.client, 10); });
        {
            auto out = std::make_unique<SendBuffer>(pair.server);
            for (std::size_t i = 0; i < plans[plan].size(); ++i) {
                const std::string piece = Piece(plans[plan][i], i);
                Append(*out, piece);
                expected += piece;
            }
            Flush(*out);
            EXPECT_EQ(out->used, 0u);
        }
        pair.CloseServer();
        reader.join();
        EXPECT_TRUE(received == expected) << "plan " << plan << ": " << received.size()
                                          << " of " << expected.size() << " bytes";
    }
}

TEST(SendBuffer, HoldsBytesUntilFlushOrReserve) {
    SocketPair pair;
    auto out = std::make_unique<SendBuffer>(pair.server);
    Append(*out, "HTTP/1.0 200 OK\r\n");
    Append(*out, "\r\n");
    EXPECT_EQ(BytesWaiting(pair.client), 0);  // gathered, not yet sent

    Reserve(*out, kCap - out->used);  // still fits: nothing sent
    EXPECT_EQ(BytesWaiting(pair.client), 0);
    Reserve(*out, kCap);              // does not fit behind what is held: sent first
    EXPECT_EQ(out->used, 0u);
    EXPECT_EQ(BytesWaiting(pair.client), 19);

    Append(*out, "<HTML>");
    Flush(*out);
    Flush(*out);  // nothing held: sends nothing
    pair.CloseServer();
    EXPECT_EQ(ReadAll(pair.client, 5), "HTTP/1.0 200 OK\r\n\r\n<HTML>");
}

}  // namespace
