// The operator replies' two texts: a value as one tab-separated field, and the reply's
// frame as the client takes it apart; and the actor's name as the records write it.
#include "operator/operator_requests.h"

#include <gtest/gtest.h>

#include "operator/operator_socket.h"

namespace {

TEST(OperatorField, KeepsOneRecordOnOneLine) {
    const struct {
        std::string value, field;
    } cases[] = {
        {"太郎 plain", "太郎 plain"},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"back\\slash", "back\\\\slash"},
        {std::string("nul\0esc\x1b del\x7f", 13), "nul\\x00esc\\x1b del\\x7f"},
        {"c1 \xC2\x9B\xC2\x80 kept \xC2\xA0", "c1 \\x9b\\x80 kept \xC2\xA0"},
        {"cut \xC2", "cut \xC2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(EscapedField(c.value), c.field);
    }
}

TEST(OperatorReplyFrame, RoundTripsAndRefusesBrokenBytes) {
    for (const OperatorReply& reply : {OperatorReply{true, "1\ta\n2\tb\n", ""},
                                       OperatorReply{false, "", "why\n"},
                                       OperatorReply{true, "", "warning\n"}}) {
        OperatorReply read;
        ASSERT_TRUE(ReadReply(ReplyBytes(reply), read));
        EXPECT_EQ(read.done, reply.done);
        EXPECT_EQ(read.out, reply.out);
        EXPECT_EQ(read.err, reply.err);
    }
    OperatorReply read;
    for (const char* broken : {"", "0", "0 5\nabc", "2 0\n", "0 x\n", "0 1 \nab", "01\n"})
        EXPECT_FALSE(ReadReply(broken, read)) << broken;
}

// A Unix user name reaches a Shift_JIS record as a name from the settings does: UTF-8
// converted, code page 932 bytes kept, what code page 932 lacks as '?', and a control
// character blanked so that the record stays one line.
TEST(OperatorActor, NamesTheUserInTheRecordsCodePage) {
    const struct {
        std::string name, record;
    } cases[] = {
        {"alice", "user alice (uid 7)"},
        {"山田", "user \x8E\x52\x93\x63 (uid 7)"},
        {"\x8E\x52\x93\x63", "user \x8E\x52\x93\x63 (uid 7)"},
        {"a\xF0\x9F\x98\x80", "user a? (uid 7)"},
        {"ev\nil\r", "user ev il  (uid 7)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(OperatorActorText(c.name, 7), c.record);
    }
}

}  // namespace
