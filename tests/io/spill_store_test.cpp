// The spill store: chunk arithmetic, block numbering, the memory budget, and no temporary file left behind.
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

// The chunk count is the same whether the chunks go to memory or to the file.
TEST(SpillStore, FiveThousandPushesMakeThreeChunks) {
    for (const std::size_t budget : {std::size_t{0}, DEFAULT_SPILL_MEMORY}) {
        SCOPED_TRACE("spill memory " + std::to_string(budget));
        Harness h("");
        h.st.hooks.spillMemory = budget;
        const int16_t b = spillCreate(h.st, 2048);
        for (int i = 1; i <= 5000; ++i) {
            spillPush(h.st, static_cast<uint8_t>(i * 13), b);
            const int chunks = i < 2048 ? 0 : i < 3072 ? 1 : i < 4096 ? 2 : 3;
            ASSERT_EQ(h.st.spillTable[0]->chunksStored, chunks) << "after push " << i;
        }
        EXPECT_EQ(spillFiles(h).size(), budget == 0 ? 1u : 0u);
        for (int i = 5000; i >= 1; --i) {
            ASSERT_EQ(spillPop(h.st, b), (i * 13) & 0xFF) << "pop of push " << i;
            if (h.st.spillTable[0]->chunksStored == 0) {
                EXPECT_TRUE(spillFiles(h).empty());
            }
        }
        EXPECT_TRUE(spillFiles(h).empty());
        spillClose(h.st, b);
    }
}

TEST(SpillStore, CloseDeletesTheFile) {
    Harness h("");
    h.st.hooks.spillMemory = 0;
    const int16_t b = spillCreate(h.st, 1024);
    for (int i = 0; i < 3000; ++i) spillPush(h.st, 'x', b);
    EXPECT_EQ(spillFiles(h).size(), 1u);
    spillClose(h.st, b);
    EXPECT_TRUE(spillFiles(h).empty());
    EXPECT_EQ(h.st.spillOpenCount, 0);
}

// Blocks of 1024 bytes store chunks of 512; the budget holds four of them, and a block's memory
// grows by doubling.
TEST(SpillStore, BlocksShareTheMemoryAndSpillToFilesBeyondIt) {
    Harness h("");
    h.st.hooks.spillMemory = 4 * 512;
    const int16_t a = spillCreate(h.st, 1024), b = spillCreate(h.st, 1024);
    const auto pushes = [&](int16_t block, int count, int seed) {
        for (int i = 0; i < count; ++i) spillPush(h.st, static_cast<uint8_t>(i * seed), block);
    };
    const auto pops = [&](int16_t block, int count, int seed) {
        for (int i = count - 1; i >= 0; --i) ASSERT_EQ(spillPop(h.st, block), (i * seed) & 0xFF) << "pop " << i;
    };
    const auto held = [&](int16_t block) { return h.st.spillTable[static_cast<std::size_t>(block)]->chunksHeld; };
    // Two chunks each: the budget is spent.
    pushes(a, 1023 + 2 * 512, 7);
    pushes(b, 1023 + 2 * 512, 5);
    EXPECT_TRUE(spillFiles(h).empty());
    EXPECT_EQ(h.st.spillHeldBytes, 4u * 512);
    // a outgrows it in the middle of its stack: its third chunk goes to a file.
    pushes(a, 512, 11);
    EXPECT_EQ(held(a), 2);
    EXPECT_EQ(spillFiles(h).size(), 1u);
    pops(a, 512, 11);
    EXPECT_TRUE(spillFiles(h).empty()) << "the file goes with its last chunk";
    // b's third chunk finds no room either and gets a file of its own.
    pushes(b, 512, 3);
    EXPECT_EQ(spillFiles(h).size(), 1u);
    // Closing a gives its memory back, but what stands above b's file goes on into the file.
    spillClose(h.st, a);
    EXPECT_EQ(h.st.spillHeldBytes, 2u * 512);
    pushes(b, 512, 9);
    EXPECT_EQ(held(b), 2);
    pops(b, 512, 9);
    pops(b, 512, 3);
    EXPECT_TRUE(spillFiles(h).empty());
    // With the file gone, b's chunks go to memory again, into what a gave back.
    pushes(b, 2 * 512, 13);
    EXPECT_EQ(held(b), 4);
    EXPECT_TRUE(spillFiles(h).empty());
    pops(b, 2 * 512, 13);
    pops(b, 1023 + 2 * 512, 5);
    EXPECT_EQ(spillPop(h.st, b), -1);
    EXPECT_EQ(h.st.spillHeldPeak, 4u * 512);
    spillClose(h.st, b);
    EXPECT_EQ(h.st.spillHeldBytes, 0u);
    EXPECT_EQ(h.st.firstStatus, 0);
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

// A directory that is missing matters only to the chunks beyond the memory budget.
TEST(SpillStore, AFileThatCannotBeCreatedRecordsEightAndDeliversNothingMore) {
    struct Case {
        const char *name;
        std::size_t budget;
        int16_t status;
    };
    for (const Case &c : {Case{"all chunks to files", 0, ZTKF_NO_WORK_BLOCK},
                          Case{"room for one chunk", 128, ZTKF_NO_WORK_BLOCK},
                          Case{"room for all", 1024, 0}}) {
        SCOPED_TRACE(c.name);
        Harness h("");
        h.st.hooks.spillMemory = c.budget;
        h.st.spillNamePath = h.dir().file("missing-dir/output");
        const int16_t b = spillCreate(h.st, 256);  // chunks of 128 bytes, from the 256th push on
        for (int i = 1; i <= 450; ++i) spillPush(h.st, 'x', b);
        EXPECT_EQ(h.st.firstStatus, c.status);
        EXPECT_EQ(spillPop(h.st, b), c.status == 0 ? 'x' : -1);
        spillClose(h.st, b);
    }
}

// The chunk count has 16 bits: a block holds 65,535 chunks, and the push that would store one
// more fails with 8 instead of writing over the lowest chunk.
TEST(SpillStore, ABlockHoldsNoMoreChunksThanItsCountNumbers) {
    constexpr std::size_t FULL = 127 + 64 * std::size_t{65535};  // chunks of 64 bytes, the last one full
    std::vector<uint8_t> bytes(FULL + 1);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    for (const std::size_t pushed : {FULL, FULL + 1}) {
        SCOPED_TRACE(std::to_string(pushed) + " bytes");
        Harness h("");
        const int16_t b = spillCreate(h.st, 128);
        spillPushBytes(h.st, bytes.data(), pushed, b);
        if (pushed == FULL) {
            EXPECT_EQ(h.st.firstStatus, 0);
            for (std::size_t i = pushed; i-- > 0;) ASSERT_EQ(spillPop(h.st, b), bytes[i]) << "pop of push " << i;
        } else {
            EXPECT_EQ(h.st.firstStatus, ZTKF_NO_WORK_BLOCK);
        }
        EXPECT_EQ(spillPop(h.st, b), -1);
        spillClose(h.st, b);
        EXPECT_TRUE(spillFiles(h).empty());
    }
}

// Pushes and pops in any order give back exactly what a vector would, with the file reused, and
// with memory for no chunk, a few or all of them.
RC_GTEST_PROP(SpillStore, BehavesLikeAStack, ()) {
    Harness h("");
    const auto size = *rc::gen::element<uint16_t>(64, 256, 1024, 2048);
    const auto budget = *rc::gen::element<std::size_t>(0, 1000, 4096, DEFAULT_SPILL_MEMORY);
    h.st.hooks.spillMemory = budget;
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
        RC_ASSERT(h.st.spillHeldBytes <= budget);
    }
    spillClose(h.st, b);
    RC_ASSERT(spillFiles(h).empty());
    RC_ASSERT(h.st.spillHeldBytes == 0u);
    RC_ASSERT(h.st.firstStatus == 0);
}

}  // namespace
}  // namespace ztk::test
