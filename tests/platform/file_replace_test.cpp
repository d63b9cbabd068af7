// A whole-file edit either replaces the file or leaves it as it was, and leaves nothing
// beside it either way: the write is made to fail for real, with the file size limit.
#include "platform/file_replace.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

std::vector<std::string> NamesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(EditWholeFile, ReplacesTheFileOrLeavesItAsItWasAndNothingBeside) {
    TempDir dir;
    const std::string file = dir.File("refused.txt");
    WriteFile(file, "10.0.0.1\n");
    chmod(file.c_str(), 0640);

    FileEdit done = EditWholeFile(file, [](std::string bytes) { return bytes + "10.0.0.2\n"; });
    EXPECT_EQ(done.error, 0);
    EXPECT_EQ(ReadFile(file), "10.0.0.1\n10.0.0.2\n");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);  // the old file's permission bits
    EXPECT_EQ(NamesIn(dir.path), std::vector<std::string>{"refused.txt"});

    // A write the file size limit cuts short: the temporary file goes, the old stays.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit limit{}, saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    limit = saved;
    limit.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    FileEdit failed = EditWholeFile(file, [](std::string bytes) { return bytes + "10.0.0.3\n"; });
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(failed.error, EFBIG);
    EXPECT_EQ(ReadFile(file), "10.0.0.1\n10.0.0.2\n");
    EXPECT_EQ(NamesIn(dir.path), std::vector<std::string>{"refused.txt"})
        << "the temporary file was left behind";
}

}  // namespace
