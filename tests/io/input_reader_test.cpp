// The input reader against a plain model: push-back of any depth, block reads, the end of the input.
#include <deque>
#include <string>

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "io/input_reader.h"
#include "io/spill_store.h"
#include "support/harness.h"

namespace ztk::test {
namespace {

// What the reader must deliver: the pushed-back bytes, last pushed first, then the rest of the input.
struct Model {
    std::string input;
    std::size_t next = 0;
    std::deque<uint8_t> pushed;  // front is read first

    int take() {
        if (!pushed.empty()) {
            const uint8_t b = pushed.front();
            pushed.pop_front();
            return b;
        }
        if (next < input.size()) return static_cast<uint8_t>(input[next++]);
        return -1;
    }
};

void runSequence(uint16_t bufferSize, std::size_t heapCapacity) {
    const auto input = *rc::gen::container<std::string>(*rc::gen::inRange<std::size_t>(0, 20000), rc::gen::arbitrary<char>());
    Harness h(input, FAMILY_WRD, 0, bufferSize, heapCapacity);
    Model model;
    model.input = input;
    const int steps = *rc::gen::inRange(1, 3000);
    for (int step = 0; step < steps; ++step) {
        switch (*rc::gen::inRange(0, 3)) {
        case 0: {  // a burst of push-backs, sometimes deep enough to reach the spill store
            const int n = *rc::gen::weightedOneOf<int>({{6, rc::gen::inRange(1, 40)}, {1, rc::gen::inRange(1000, 6000)}});
            for (int i = 0; i < n; ++i) {
                const auto b = static_cast<uint8_t>(i * 7 + step);
                pushBack(h.st, b);
                model.pushed.push_front(b);
            }
            break;
        }
        case 1: {
            const int got = readByte(h.st);
            RC_ASSERT(got == model.take());
            break;
        }
        default: {
            uint8_t dest[64];
            const int n = *rc::gen::inRange(1, 64);
            const int real = readInput(h.st, dest, n);
            for (int i = 0; i < real; ++i) RC_ASSERT(static_cast<int>(dest[i]) == model.take());
            if (real < n) RC_ASSERT(model.pushed.empty() && model.next == model.input.size());
        }
        }
        RC_ASSERT(h.st.firstStatus == 0 || h.st.firstStatus == ZTKF_READ_PAST_END);
    }
    // Everything given back still comes out, in order, after any number of spills.
    for (int expected = model.take(); expected != -1; expected = model.take()) RC_ASSERT(readByte(h.st) == expected);
    h.output();
    RC_ASSERT(h.dir().entries() == (std::vector<std::string>{"input", "output"}));
}

RC_GTEST_PROP(InputReader, MatchesModelWithLargeBuffers, ()) { runSequence(8192, DEFAULT_HEAP_CAPACITY); }
RC_GTEST_PROP(InputReader, MatchesModelWithSmallBuffers, ()) { runSequence(512, DEFAULT_HEAP_CAPACITY); }
// Room for the buffers and a few hundred bytes more: the overflow block is small and spills early.
RC_GTEST_PROP(InputReader, MatchesModelWhenOverflowSpillsEarly, ()) {
    runSequence(512, 3 * 528 + 528 + 600);
}

TEST(InputReader, PushBackIsReadLastFirst) {
    Harness h("abc");
    for (char c : std::string("xyz")) pushBack(h.st, static_cast<uint8_t>(c));
    std::string got;
    for (int i = 0; i < 4; ++i) got += static_cast<char>(readByte(h.st));
    EXPECT_EQ(got, "zyxa");
}

TEST(InputReader, OverflowBlockOpensAtThe1025thAndClosesWhenEmptied) {
    Harness h("");
    for (int i = 1; i <= 1025; ++i) pushBack(h.st, static_cast<uint8_t>(i % 251));
    EXPECT_NE(h.st.overflowBlock, -1);
    EXPECT_EQ(readByte(h.st), 1025 % 251);
    EXPECT_NE(h.st.overflowBlock, -1);
    EXPECT_EQ(readByte(h.st), 1024 % 251);  // the read after it closes the block
    EXPECT_EQ(h.st.overflowBlock, -1);
    EXPECT_EQ(h.st.spillOpenCount, 0);
}

TEST(InputReader, EndOfInputPhasesAndStatusFive) {
    Harness h(std::string(100, 'q'));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(readByte(h.st), 'q');
    EXPECT_EQ(h.st.pastEndCount, 1);
    for (int i = 1; i <= 24; ++i) {
        EXPECT_EQ(readByte(h.st), -1);
        EXPECT_EQ(h.st.firstStatus, 0) << "read past the end " << i;
    }
    EXPECT_EQ(readByte(h.st), -1);  // the 25th read past the end
    EXPECT_EQ(h.st.firstStatus, ZTKF_READ_PAST_END);
    EXPECT_EQ(h.st.stopRequested, 0);  // status 5 does not stop the conversion
}

TEST(InputReader, ReadBytesAtTheEnd) {
    Harness h("abc");
    uint8_t dest[10];
    EXPECT_EQ(readBytes(h.st, dest, 10), 3);
    EXPECT_EQ(std::string(dest, dest + 3), "abc");
    EXPECT_EQ(readBytes(h.st, dest, 10), 0);
    EXPECT_EQ(dest[0], ' ');
    EXPECT_EQ(readBytes(h.st, dest, 0), 0);
}

TEST(InputReader, ReadBytesAfterTwentyFourReadsPastTheEndFillsBlanks) {
    Harness h("a");
    EXPECT_EQ(readByte(h.st), 'a');
    for (int i = 0; i < 24; ++i) readByte(h.st);
    uint8_t dest[4] = {};
    EXPECT_EQ(readBytes(h.st, dest, 4), 4);
    EXPECT_EQ(std::string(dest, dest + 4), "    ");
    EXPECT_EQ(h.st.firstStatus, ZTKF_READ_PAST_END);
    // The blanks never count as input.
    EXPECT_EQ(readInput(h.st, dest, 4), 0);
}

TEST(InputReader, RecordStatusKeepsTheFirstRealFailure) {
    Harness h("");
    EXPECT_EQ(recordStatus(h.st, ZTKF_READ_PAST_END), 0);
    EXPECT_EQ(h.st.stopRequested, 0);
    EXPECT_EQ(recordStatus(h.st, ZTKF_WRITE_FAILED), ZTKF_WRITE_FAILED);
    EXPECT_EQ(h.st.firstStatus, ZTKF_WRITE_FAILED);
    EXPECT_EQ(recordStatus(h.st, ZTKF_READ_FAILED), ZTKF_READ_FAILED);
    EXPECT_EQ(h.st.firstStatus, ZTKF_WRITE_FAILED);
    EXPECT_EQ(h.st.stopRequested, 1);
}

TEST(StreamSetUp, BufferSizesFollowTheHeap) {
    struct Case {
        const char *name;
        uint16_t requested;
        std::size_t heap;
        int expectStatus;
        uint16_t bufferSize, pushBackCapacity;
    };
    const Case cases[] = {
        {"roomy", 8192, DEFAULT_HEAP_CAPACITY, ZTKF_OK, 8192, 1024},
        {"two of 4112 but not 6160", 8192, 2 * 4112 + 1040 + 100, ZTKF_OK, 4096, 1024},
        {"only 2048s", 8192, 2 * 2064 + 1040, ZTKF_OK, 2048, 1024},
        {"buffers but no push-back stack", 8192, 2 * 2064 + 1039, ZTKF_NO_MEMORY, 0, 0},
        {"not even 2048s", 8192, 2 * 2064 - 1, ZTKF_NO_MEMORY, 0, 0},
        {"small request", 512, DEFAULT_HEAP_CAPACITY, ZTKF_OK, 512, 512},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ConversionState st;
        st.heap.capacity = c.heap;
        // Output only: two buffers of each size are tried.
        EXPECT_EQ(setUpStreams(st, -1, 1, c.requested), c.expectStatus);
        if (c.expectStatus == ZTKF_OK) {
            EXPECT_EQ(st.bufferSize, c.bufferSize);
            EXPECT_EQ(st.pushBackCapacity, c.pushBackCapacity);
        }
        st.outputHandle = -1;  // nothing to flush into
        tearDownStreams(st);
        EXPECT_EQ(st.heap.inUse, 0u);
    }
}

TEST(InputReader, OverflowBlockThatCannotOpenStopsWithStatusEight) {
    // Room for the buffers and the push-back stack only.
    Harness h("", FAMILY_WRD, 0, 512, 3 * 528 + 528);
    for (int i = 0; i < 512; ++i) pushBack(h.st, 'a');
    EXPECT_EQ(h.st.firstStatus, 0);
    pushBack(h.st, 'b');
    EXPECT_EQ(h.st.firstStatus, ZTKF_NO_WORK_BLOCK);
    EXPECT_EQ(h.st.stopRequested, 1);
}

}  // namespace
}  // namespace ztk::test

namespace ztk::test {
namespace {

TEST(InputReader, AfterAFailedRefillNothingMoreIsDelivered) {
    // A buffer of 64 over 200 bytes: the first refill (the second read of the file) fails.
    Harness h(std::string(200, 'r'), FAMILY_WRD, 0, 64);
    h.st.hooks.failRead = h.st.hooks.readCalls + 1;
    for (int i = 0; i < 63; ++i) ASSERT_EQ(readByte(h.st), 'r');
    EXPECT_EQ(readByte(h.st), ZTKF_READ_FAILED);
    EXPECT_EQ(h.st.firstStatus, ZTKF_READ_FAILED);
    uint8_t dest[8];
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(readBytes(h.st, dest, 8), -1);
        ASSERT_EQ(readByte(h.st), ZTKF_READ_FAILED);
    }
}

}  // namespace
}  // namespace ztk::test
