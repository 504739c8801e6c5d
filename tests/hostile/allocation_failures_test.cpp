// The system's allocator failing at each of its calls inside a conversion: a status, never a throw.
//
// The texts of a call (its argument vector, the paths) and the names of spill files come from
// operator new. This program replaces it with one that can fail its k-th call on this thread;
// each k of a whole conversion must end with -1 (before the streams are set up) or 8 (after),
// release every block and handle, and leave nothing beside the output. Only the memory of the
// spill store's chunks may be refused with 0: they then go to a file, and the output is whole.
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "entry/driver.h"
#include "export/export.h"
#include "hostile/hostile_documents.h"
#include "support/bench_documents.h"
#include "support/convert.h"
#include "support/temp_dir.h"
#include "ztk08f/ztkf.h"

namespace {

// Counted only while a test arms it, and only on the arming thread.
thread_local bool counting = false;
thread_local long newCalls = 0;
thread_local long failNewAt = 0;

void *allocate(std::size_t size) {
    if (counting && ++newCalls == failNewAt) throw std::bad_alloc();
    if (void *p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace ztk::test {
namespace {

// Arms the counter for one scope: the k-th operator new fails (0: none), and calls() tells how
// many there were.
class FailingNew {
public:
    explicit FailingNew(long k) {
        newCalls = 0;
        failNewAt = k;
        counting = true;
    }
    ~FailingNew() { counting = false; }
    long calls() const { return newCalls; }
};

int lowestFreeDescriptor() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd;
}

struct Case {
    std::string name;
    std::string document;
    std::size_t spillMemory = DEFAULT_SPILL_MEMORY;
    // The spill store keeps chunks in memory: when that memory cannot be had they go to a file,
    // and the conversion ends with 0 and the whole output.
    bool memoryFallsBack = false;
};

std::vector<Case> cases() {
    const std::string samples = std::string(ZTK_SOURCE_DIR) + "/samples/";
    return {
        {"letter", readFileBytes(samples + "letter.wrd")},
        {"price list", readFileBytes(samples + "price-list.gerbil")},
        // Its rewrite goes through a spill file, whose name is made with each one.
        {"tab rewrite through a spill file", hostile::indentedParagraph(22), 0},
        {"tab rewrite held in memory", hostile::indentedParagraph(22), DEFAULT_SPILL_MEMORY, true},
    };
}

TEST(AllocationFailures, EveryFailingNewEndsWithAStatus) {
    // A directory name longer than a string keeps in itself, so the paths and names allocate.
    TempDir dir;
    const std::string folder = dir.file("a folder with a name long enough to be allocated");
    std::filesystem::create_directory(folder);
    const std::string input = folder + "/document.pfs", output = folder + "/output.int";
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        writeFileBytes(input, c.document);
        long total = 0;
        {
            FailingNew none(0);
            PlatformHooks hooks;
            hooks.spillMemory = c.spillMemory;
            ASSERT_EQ(convertDocument(input.c_str(), output.c_str(), "", nullptr, &hooks), ZTKF_OK);
            total = none.calls();
        }
        ASSERT_GT(total, 4);
        const std::string clean = readFileBytes(output);
        long fallbacks = 0;
        for (long k = 1; k <= total; ++k) {
            SCOPED_TRACE("operator new call " + std::to_string(k) + " of " + std::to_string(total));
            std::filesystem::remove(output);
            const int before = lowestFreeDescriptor();
            PlatformHooks hooks;
            hooks.spillMemory = c.spillMemory;
            int status = 0;
            {
                FailingNew failing(k);
                status = convertDocument(input.c_str(), output.c_str(), "", nullptr, &hooks);
            }
            if (c.memoryFallsBack && status == ZTKF_OK) {
                ++fallbacks;
                EXPECT_TRUE(readFileBytes(output) == clean) << "the chunks that went to a file came back changed";
            } else {
                EXPECT_TRUE(status == ZTKF_NO_MEMORY || status == ZTKF_NO_WORK_BLOCK) << "status " << status;
            }
            EXPECT_EQ(hooks.blocksOut, 0u);
            EXPECT_EQ(lowestFreeDescriptor(), before) << "a file handle stayed open";
            for (const auto &entry : std::filesystem::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(name == "document.pfs" || name == "output.int") << "left behind: " << name;
            }
            if (status == ZTKF_NO_MEMORY) {
                EXPECT_FALSE(std::filesystem::exists(output)) << "-1 is answered before the output is made";
            }
            if (::testing::Test::HasFailure()) return;
        }
        if (c.memoryFallsBack) {
            EXPECT_GT(fallbacks, 0) << "no failure struck the spill store's memory";
        }
    }
}

// The exported entry point itself: what the first allocations of a call throw stays inside it.
TEST(AllocationFailures, NothingCrossesTheEntryPoint) {
    TempDir dir;
    dir.write("document.pfs", readFileBytes(std::string(ZTK_SOURCE_DIR) + "/samples/letter.wrd"));
    const std::string input = dir.file("document.pfs"), output = dir.file("a longer name for the output.int");
    for (long k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        FailingNew failing(k);
        EXPECT_EQ(ZTKF(input.c_str(), output.c_str(), "4", 0, 0, nullptr), ZTKF_NO_MEMORY);
    }
}

// The exports reuse their buffers from paragraph to paragraph: a stream of eight times the items
// makes about the same number of allocations, whatever the format. A longer document can show
// more distinct paragraph layouts, each a style of its own in the archive formats; never an
// allocation per item.
TEST(AllocationFailures, TheExportsAllocateNothingPerItem) {
    auto streamOf = [](std::size_t size) {
        const Conversion c = convert(ztk::bench::typicalDocument(ztk::bench::Layout::Wrd, size));
        EXPECT_EQ(c.status, 0);
        return c.output;
    };
    const std::string small = streamOf(200 * 1024), large = streamOf(1600 * 1024);
    for (const ztkf::Format format : ztkf::exportFormats()) {
        SCOPED_TRACE(ztkf::formatName(format));
        long calls[2] = {};
        for (int k = 0; k < 2; ++k) {
            std::string out;
            out.reserve(4 * large.size());
            std::vector<std::string> warnings;
            warnings.reserve(128);
            FailingNew none(0);
            ASSERT_TRUE(ztkf::exportStream(k == 0 ? small : large, format, {}, out, warnings));
            calls[k] = none.calls();
        }
        EXPECT_LE(calls[1], 2 * calls[0] + 256) << calls[0] << " allocations, then " << calls[1];
    }
}

}  // namespace
}  // namespace ztk::test
