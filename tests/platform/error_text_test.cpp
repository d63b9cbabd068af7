// The system's reasons stay the C locale's English text when the process runs in a
// Japanese locale, as the window does on a Japanese desktop: a translated strerror text
// would reach the records as UTF-8.
#include "platform/error_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

TEST(ErrorText, IsTheCLocalesTextInAJapaneseLocale) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // scripts/setup test generates it; without it this test cannot show anything.
    ASSERT_NE(std::setlocale(LC_ALL, "ja_JP.UTF-8"), nullptr) << "no ja_JP.UTF-8 locale";
    struct Case {
        int error;
        const char* text;
    };
    const Case cases[] = {
        {EADDRINUSE, "Address already in use"},
        {ENOENT, "No such file or directory"},
        {EACCES, "Permission denied"},
        {EMFILE, "Too many open files"},
        {0, "Success"},
        {99999, "Unknown error 99999"},
        {-1, "Unknown error -1"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorText(c.error), c.text) << c.error;
    EXPECT_EQ(SystemReason("bind", EADDRINUSE), "bind: Address already in use");
    std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
