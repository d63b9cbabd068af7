#include "eventlog/log_text.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/format.h"

namespace {

std::string LogText(const std::string& value) {
    char out[kFormatBufferSize];
    std::size_t length = LogTextInto(value, out, sizeof out);
    EXPECT_EQ(length, std::strlen(out));
    return std::string(out, length);
}

// Whether `bytes` decode whole with iconv's strict CP932 decoder.
bool StrictlyCp932(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[4 * 1024 + 16];
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    const bool whole = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1) &&
                       inLeft == 0;
    iconv_close(cd);
    return whole;
}

TEST(LogTextInto, ControlBytesBecomeBlanksAndHalfCharactersQuestionMarks) {
    struct Case {
        std::string value, logged;
    };
    const Case cases[] = {
        {"taro", "taro"},
        {"one\r\n[\x93\xFC\x8E\xBA] fake", "one  [\x93\xFC\x8E\xBA] fake"},
        {"a\rb\nc\td\x1B[2Je\x01\x1F\x7F", "a b c d [2Je  \x7F"},
        {"\x82\xA0\x83\x5C\xB1", "\x82\xA0\x83\x5C\xB1"},  // あソｱ pass whole
        {"abc\x82", "abc?"},                              // a lead byte at the end
        {"\x82\r\n", "?  "},
        {"\x82 x\x82\x82\xA0", "? x\x82\x82?"},          // 0x82 0x82 pair; 0xA0 is none
        {"\x85\x40\xFD", "?@?"},       // an unassigned pair, and a byte that is no character
        {"\x85\x88\x9F", "?\x88\x9F"},  // after the unassigned pair's lead, 亜
        {"\xEB\x40\xEA\xA4\xEA\xA5", "?@\xEA\xA4?\xA5"},  // 熙 is the last of its row
        {"<b>\"&'", "<b>\"&'"},                           // the log is plain text
    };
    for (const Case& c : cases) EXPECT_EQ(LogText(c.value), c.logged) << c.value;
}

// Every value of one or two bytes, each byte from 0x01 to 0xFF: the log text decodes
// strictly, keeps the value's length, and is the value itself whenever that decodes and
// holds no control byte. So no boundary of the code page's ranges is missed.
TEST(LogTextInto, EveryRecordDecodesStrictlyAndValidTextStaysAsItIs) {
    for (int first = 1; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            std::string value(1, static_cast<char>(first));
            if (second != 0) value += static_cast<char>(second);
            const std::string logged = LogText(value);
            const bool control = first < 0x20 || (second != 0 && second < 0x20);
            ASSERT_TRUE(StrictlyCp932(logged)) << std::hex << first << " " << second;
            ASSERT_EQ(logged.size(), value.size()) << std::hex << first << " " << second;
            if (!control && StrictlyCp932(value)) {
                ASSERT_EQ(logged, value) << std::hex << first << " " << second;
            }
        }
    }
}

TEST(LogTextInto, ShorterRoomEndsOnAWholeCharacter) {
    char out[4];
    EXPECT_EQ(LogTextInto("a\x82\xA0" "b", out, 3), 1u);  // あ would pass the room
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(LogTextInto("a\x82\xA0" "b", out, 4), 3u);
    EXPECT_STREQ(out, "a\x82\xA0");
    // Read within the cut: the unassigned pair 0x85 0x88, then 0x88 alone, not with 0x9F.
    EXPECT_EQ(LogTextInto("\x85\x88\x9F", out, 3), 2u);
    EXPECT_STREQ(out, "??");
}

TEST(LogTextInto, LongValuesEndOnAWholeCharacterWithin1023Bytes) {
    std::string kana;
    for (int i = 0; i < 1000; ++i) kana += "\x82\xA0";
    EXPECT_EQ(LogText(std::string(2000, 'x')), std::string(1023, 'x'));
    EXPECT_EQ(LogText(kana), kana.substr(0, 1022));
    EXPECT_EQ(LogText("a" + kana), ("a" + kana).substr(0, 1023));
    EXPECT_EQ(Cp932ToUtf8(LogText(kana)).find("\xEF\xBF\xBD"), std::string::npos);
}

}  // namespace
