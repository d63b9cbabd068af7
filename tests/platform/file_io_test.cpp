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

// A FIFO, a socket or a device is no file to read whole: refused at once, where opening a
// FIFO without a writer would wait for one (the caller's thread with it). On a thread of
// its own, so that a read that waits fails the test instead of hanging it.
TEST(ReadWholeFile, AFifoIsRefusedAtOnceWithoutAWriter) {
    TempDir dir;
    const std::string fifo = dir.File("refused.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        std::atomic<bool> done{false};
        ReadStatus status = ReadStatus::Read;
        int error = 0;
        std::thread reader([&] {
            std::string bytes = "left over";
            status = ReadWholeFile(path.c_str(), bytes);
            error = errno;
            done = true;
        });
        const bool returned = WaitUntil([&] { return done.load(); }, 5000);
        if (!returned) {  // let the blocked open go, so that the thread can end
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            reader.join();
            if (writer >= 0) close(writer);
            FAIL() << "the read waited for a writer";
        }
        reader.join();
        EXPECT_EQ(status, ReadStatus::Failed);
        EXPECT_EQ(error, kNotARegularFile);
    }
}

}  // namespace
