// The one write-everything loop and the one whole-file read: a short write goes on where
// it stopped, a descriptor that takes no more ends the loop with the count that went, and
// a file is read whole or not at all.
#include "platform/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace {

// Takes at most 7 bytes a call, and every third call is interrupted before it writes.
ssize_t StingyWrite(int fd, const void* data, std::size_t length) {
    static int calls = 0;
    if (++calls % 3 == 0) {
        errno = EINTR;
        return -1;
    }
    return write(fd, data, length < 7 ? length : 7);
}

TEST(WriteAll, GoesOnAfterShortAndInterruptedWritesUntilEverythingIsWritten) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    std::string bytes(1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
    EXPECT_EQ(WriteAll(pipeFds[1], bytes.data(), bytes.size(), StingyWrite), bytes.size());
    close(pipeFds[1]);
    EXPECT_EQ(ReadAll(pipeFds[0], 10), bytes);
    close(pipeFds[0]);
}

TEST(WriteAll, AFullNonBlockingDescriptorEndsTheLoopWithWhatWent) {
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK), 0);
    const std::string bytes(1 << 20, 'x');
    const std::size_t went = WriteAll(pipeFds[1], bytes.data(), bytes.size());
    EXPECT_GT(went, 0u);
    EXPECT_LT(went, bytes.size());
    close(pipeFds[1]);
    EXPECT_EQ(ReadAll(pipeFds[0], 10).size(), went);
    close(pipeFds[0]);
}

TEST(ReadWholeFile, ReadsAFileWholeAndTellsMissingFromUnreadable) {
    TempDir dir;
    const std::string path = dir.File("page.html");
    const std::string content = std::string("before\0after", 12) + std::string(20000, 'z');
    WriteFile(path, content);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    std::string bytes = "left over";
    mode_t mode = 0;
    EXPECT_EQ(ReadWholeFile(path.c_str(), bytes, &mode), ReadStatus::Read);
    EXPECT_TRUE(bytes == content);
    EXPECT_EQ(mode, 0640u);

    EXPECT_EQ(ReadWholeFile(dir.File("absent").c_str(), bytes), ReadStatus::Missing);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(ReadWholeFile(dir.path.c_str(), bytes), ReadStatus::Failed);  // a directory
    EXPECT_TRUE(bytes.empty());
}

// A read that returns less than it asked for is not the end: a FIFO whose writer hands
// the file over in pieces, each only once the reader has taken the one before, makes
// every read but the last a short one.
TEST(ReadWholeFile, ShortReadsBeforeTheEndAreNotTheEnd) {
    TempDir dir;
    const std::string path = dir.File("settings.fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const std::string pieces[] = {"[Server]\r\n", std::string(9000, 'p'), "Port=8080\r\n"};
    std::atomic<int> handedOver{0};
    // A reader that stops early must fail the test, not end the program with SIGPIPE.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    std::thread writer([&] {
        const int fd = open(path.c_str(), O_WRONLY);
        if (fd < 0) return;
        for (const std::string& piece : pieces) {
            WriteAll(fd, piece.data(), piece.size());
            WaitUntil([&] {
                int unread = 0;
                return ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
            });
            ++handedOver;
        }
        close(fd);
    });
    std::string bytes;
    const ReadStatus status = ReadWholeFile(path.c_str(), bytes);
    writer.join();
    sigaction(SIGPIPE, &previous, nullptr);

    EXPECT_EQ(handedOver, 3) << "a piece was never taken";
    EXPECT_EQ(status, ReadStatus::Read);
    EXPECT_TRUE(bytes == pieces[0] + pieces[1] + pieces[2]) << bytes.size() << " bytes";
}

}  // namespace
