// Replays every saved fuzz input (the seeds in fuzz/corpus/<target>/ and the inputs
// that once crashed, in fuzz/crashes/<target>/) through the same entry functions the
// fuzz targets run, so a fault the fuzzer found stays found by the ordinary suite.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_entries.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

fs::path FuzzDir() { return fs::path(SourceDir()) / "fuzz"; }

std::vector<fs::path> FilesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ignored;
    if (!fs::is_directory(dir, ignored)) return files;
    for (const auto& entry : fs::directory_iterator(dir, ignored)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzReplay : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzReplay, EverySavedInputPasses) {
    const FuzzTarget& target = GetParam();
    std::vector<fs::path> seeds = FilesIn(FuzzDir() / "corpus" / target.name);
    ASSERT_FALSE(seeds.empty()) << "no seed inputs under " << (FuzzDir() / "corpus" / target.name);
    std::vector<fs::path> inputs = seeds;
    for (const fs::path& crash : FilesIn(FuzzDir() / "crashes" / target.name)) inputs.push_back(crash);

    for (const fs::path& input : inputs) {
        std::string bytes = ReadFile(input.string());
        std::string fault =
            target.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(fault, "") << input;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kFuzzTargets),
                         [](const ::testing::TestParamInfo<FuzzTarget>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
