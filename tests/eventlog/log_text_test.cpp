#include "eventlog/log_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/codepage.h"

namespace {

std::string LogText(const std::string& value) {
    char out[kFormatBufferSize];
    std::size_t length = ToLogText(value.c_str(), out);
    EXPECT_EQ(length, std::strlen(out));
    return std::string(out, length);
}

TEST(ToLogText, ControlBytesBecomeBlanksAndHalfCharactersQuestionMarks) {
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
        {"\x82 x\x82\x82\xA0", "? x\x82\x82\xA0"},       // 0x82 0x82 pair; 0xA0 stands alone
        {"<b>\"&'", "<b>\"&'"},                           // the log is plain text
    };
    for (const Case& c : cases) EXPECT_EQ(LogText(c.value), c.logged) << c.value;
}

TEST(ToLogText, LongValuesEndOnAWholeCharacterWithin1023Bytes) {
    std::string kana;
    for (int i = 0; i < 1000; ++i) kana += "\x82\xA0";
    EXPECT_EQ(LogText(std::string(2000, 'x')), std::string(1023, 'x'));
    EXPECT_EQ(LogText(kana), kana.substr(0, 1022));
    EXPECT_EQ(LogText("a" + kana), ("a" + kana).substr(0, 1023));
    EXPECT_EQ(Cp932ToUtf8(LogText(kana)).find("\xEF\xBF\xBD"), std::string::npos);
}

}  // namespace
