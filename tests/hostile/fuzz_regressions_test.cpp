// Replays the fuzz targets' seeds and every saved finding through the targets' own checks.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entry/driver.h"
#include "fuzz_targets.h"
#include "seeds.h"
#include "support/temp_dir.h"

namespace ztk::test {
namespace {

const std::filesystem::path SOURCE = ZTK_SOURCE_DIR;

// The inputs fuzzing found (fuzz/regressions/<target>/), each named for its fault.
std::vector<fuzz::Seed> findings(const std::string &target) {
    std::vector<fuzz::Seed> inputs;
    const std::filesystem::path dir = SOURCE / "fuzz" / "regressions" / target;
    if (!std::filesystem::exists(dir)) return inputs;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file()) inputs.push_back({entry.path().filename().string(), readFileBytes(entry.path())});
    std::sort(inputs.begin(), inputs.end(), [](const fuzz::Seed &a, const fuzz::Seed &b) { return a.name < b.name; });
    return inputs;
}

const uint8_t *bytesOf(const fuzz::Seed &s) { return reinterpret_cast<const uint8_t *>(s.bytes.data()); }

TEST(FuzzReplay, Convert) {
    TempDir dir;
    std::vector<fuzz::Seed> inputs = fuzz::convertSeeds((SOURCE / "samples").string());
    for (fuzz::Seed &f : findings("convert")) inputs.push_back(std::move(f));
    for (const fuzz::Seed &input : inputs) {
        SCOPED_TRACE(input.name);
        EXPECT_EQ(fuzz::convertTarget(dir.path(), bytesOf(input), input.bytes.size()), "");
    }
}

TEST(FuzzReplay, Body) {
    TempDir dir;
    std::vector<fuzz::Seed> inputs = fuzz::bodySeeds();
    for (fuzz::Seed &f : findings("body")) inputs.push_back(std::move(f));
    for (const fuzz::Seed &input : inputs) {
        SCOPED_TRACE(input.name);
        EXPECT_EQ(fuzz::bodyTarget(dir.path(), bytesOf(input), input.bytes.size()), "");
    }
}

TEST(FuzzReplay, Api) {
    TempDir dir;
    std::vector<fuzz::Seed> inputs = fuzz::bodySeeds();
    for (fuzz::Seed &f : findings("api")) inputs.push_back(std::move(f));
    for (const fuzz::Seed &input : inputs) {
        SCOPED_TRACE(input.name);
        EXPECT_EQ(fuzz::apiTarget(dir.path(), bytesOf(input), input.bytes.size()), "");
    }
}

TEST(FuzzReplay, Stream) {
    TempDir work;
    std::vector<fuzz::Seed> inputs = fuzz::streamSeeds((SOURCE / "samples").string(), work.path());
    for (fuzz::Seed &f : findings("stream")) inputs.push_back(std::move(f));
    for (const fuzz::Seed &input : inputs) {
        SCOPED_TRACE(input.name);
        EXPECT_EQ(fuzz::streamTarget(bytesOf(input), input.bytes.size()), "");
    }
}

// Seeds are only worth replaying (and mutating) if they reach the text: every one converts (5:
// one body of each layout runs into the end of the input without an end-of-text byte).
TEST(FuzzReplay, WholeDocumentSeedsConvert) {
    TempDir dir;
    for (const fuzz::Seed &seed : fuzz::convertSeeds((SOURCE / "samples").string())) {
        SCOPED_TRACE(seed.name);
        dir.write("seed.pfs", seed.bytes);
        const int status = convertDocument(dir.file("seed.pfs").c_str(), dir.file("seed.int").c_str(), "", nullptr);
        EXPECT_TRUE(status == ZTKF_OK || status == ZTKF_READ_PAST_END) << "status " << status;
    }
}

}  // namespace
}  // namespace ztk::test
