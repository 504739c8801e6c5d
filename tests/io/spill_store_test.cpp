// The spill store: chunk arithmetic, block numbering, and no temporary file left behind.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "io/spill_store.h"
#include "support/harness.h"

namespace ztk::test {
namespace {

std::vector<std::string> spillFiles(const Harness &h) {
    std::vector<std::string> files;
    for (const std::string &name : h.dir().entries())
        if (name.rfind("JX", 0) == 0) files.push_back(name);
    return files;
}

TEST(SpillStore, TwoThousandFortySevenPushesStayInMemory) {
    Harness h("");
    const int16_t b = spillCreate(h.st, 2048);
    ASSERT_EQ(b, 0);
    for (int i = 1; i <= 2047; ++i) spillPush(h.st, static_cast<uint8_t>(i), b);
    EXPECT_TRUE(spillFiles(h).empty());
    for (int i = 2047; i >= 1; --i) ASSERT_EQ(spillPop(h.st, b), i & 0xFF);
    EXPECT_EQ(spillPop(h.st, b), -1);
    spillClose(h.st, b);
}

TEST(SpillStore, FiveThousandPushesMakeThreeChunks) {
    Harness h("");
    const int16_t b = spillCreate(h.st, 2048);
    for (int i = 1; i <= 5000; ++i) {
        spillPush(h.st, static_cast<uint8_t>(i * 13), b);
        const int chunks = i < 2048 ? 0 : i < 3072 ? 1 : i < 4096 ? 2 : 3;
        ASSERT_EQ(h.st.spillTable[0]->chunksOnDisk, chunks) << "after push " << i;
    }
    EXPECT_EQ(spillFiles(h).size(), 1u);
    for (int i = 5000; i >= 1; --i) {
        ASSERT_EQ(spillPop(h.st, b), (i * 13) & 0xFF) << "pop of push " << i;
        if (h.st.spillTable[0]->chunksOnDisk == 0) {
            EXPECT_TRUE(spillFiles(h).empty());
        }
    }
    EXPECT_TRUE(spillFiles(h).empty());
    spillClose(h.st, b);
}

TEST(SpillStore, CloseDeletesTheFile) {
    Harness h("");
    const int16_t b = spillCreate(h.st, 1024);
    for (int i = 0; i < 3000; ++i) spillPush(h.st, 'x', b);
    EXPECT_EQ(spillFiles(h).size(), 1u);
    spillClose(h.st, b);
    EXPECT_TRUE(spillFiles(h).empty());
    EXPECT_EQ(h.st.spillOpenCount, 0);
}

TEST(SpillStore, NumbersAndTheLimitOfSeventyFour) {
    Harness h("", FAMILY_WRD, 0, 512, 1 << 22);
    std::vector<int16_t> numbers;
    for (int i = 0; i < 74; ++i) numbers.push_back(spillCreate(h.st, 64));
    EXPECT_EQ(numbers.back(), 73);
    EXPECT_EQ(spillCreate(h.st, 64), -1);
    for (int i = 10; i < 74; ++i) spillClose(h.st, static_cast<int16_t>(i));
    spillClose(h.st, 3);
    EXPECT_EQ(spillCreate(h.st, 64), 3);
    spillCloseAll(h.st);
    EXPECT_EQ(h.st.spillOpenCount, 0);
}

TEST(SpillStore, ShrinksItsRequestInStepsOf128) {
    const std::size_t buffers = 3 * 528 + 528;
    Harness h("", FAMILY_WRD, 0, 512, buffers + sizeof(SpillBlock) + 1920 + 16);
    const int16_t b = spillCreate(h.st, 2048);
    ASSERT_EQ(b, 0);
    EXPECT_EQ(h.st.spillTable[0]->half, 960);
    EXPECT_EQ(h.st.spillTable[0]->capacity, 1920);
    spillClose(h.st, b);
}

TEST(SpillStore, AFileThatCannotBeCreatedRecordsEightAndDeliversNothingMore) {
    Harness h("");
    h.st.spillNamePath = h.dir().file("missing-dir/output");
    const int16_t b = spillCreate(h.st, 256);
    for (int i = 1; i <= 300; ++i) spillPush(h.st, 'x', b);
    EXPECT_EQ(h.st.firstStatus, ZTKF_NO_WORK_BLOCK);
    EXPECT_EQ(spillPop(h.st, b), -1);
    spillClose(h.st, b);
}

// Pushes and pops in any order give back exactly what a vector would, with the file reused.
RC_GTEST_PROP(SpillStore, BehavesLikeAStack, ()) {
    Harness h("");
    const auto size = *rc::gen::element<uint16_t>(64, 256, 1024, 2048);
    const int16_t b = spillCreate(h.st, size);
    std::vector<uint8_t> model;
    const int rounds = *rc::gen::inRange(1, 40);
    for (int r = 0; r < rounds; ++r) {
        const int pushes = *rc::gen::inRange(0, 3000);
        for (int i = 0; i < pushes; ++i) {
            const auto byte = static_cast<uint8_t>(model.size() * 31 + r);
            spillPush(h.st, byte, b);
            model.push_back(byte);
        }
        const int pops = *rc::gen::inRange(0, static_cast<int>(model.size()) + 2);
        for (int i = 0; i < pops; ++i) {
            const int expected = model.empty() ? -1 : model.back();
            if (!model.empty()) model.pop_back();
            RC_ASSERT(spillPop(h.st, b) == expected);
        }
    }
    spillClose(h.st, b);
    RC_ASSERT(spillFiles(h).empty());
    RC_ASSERT(h.st.firstStatus == 0);
}

}  // namespace
}  // namespace ztk::test
