#include "platform/socket_library.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <string>

#include "support/test_support.h"

namespace {

TEST(SocketLibraryDescription, NamesTheSystemOnce) {
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    const std::string expected =
        std::string(system.sysname) + " " + system.release +
        " (POSIX sockets, TCP over IPv4 and IPv6)";
    const char* first = SocketLibraryDescription();
    EXPECT_EQ(first, expected);
    EXPECT_EQ(SocketLibraryDescription(), first);
}

}  // namespace
