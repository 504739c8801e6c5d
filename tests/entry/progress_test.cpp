// Progress: the percentages a callback sees, /N, and the request to stop.
#include <vector>

#include <gtest/gtest.h>

#include "entry/options.h"
#include "entry/progress.h"

namespace ztk::test {
namespace {

// record takes no context, so it works through these two variables; they outlive a test, and each
// test clears seen first.
thread_local std::vector<int> seen;
// No report carries -100, so with this value record answers 0 and never asks to stop.
thread_local int answerAt = -100;

int16_t record(int16_t percent) {
    seen.push_back(percent);
    return percent == answerAt ? -1 : 0;
}

std::vector<int> evens() {
    std::vector<int> v;
    for (int p = 0; p <= 100; p += 2) v.push_back(p);
    return v;
}

TEST(Progress, EverySizeSeesEachEvenPercentOnce) {
    // Size 0 has nothing to advance, and for 10000000 the loop ends at 7000000, so finishProgress
    // has to deliver the rest up to 100.
    for (uint32_t size : {0u, 99u, 5000u, 6553600u, 10000000u}) {
        SCOPED_TRACE(size);
        seen.clear();
        ConversionState st;
        st.progressCallback = record;
        startProgress(st, size);
        for (uint32_t i = 0; i < size && i < 7000000; i += 7) advanceProgress(st, 7);
        finishProgress(st);
        EXPECT_EQ(seen, evens());
        EXPECT_EQ(st.stopRequested, 0);
    }
}

TEST(Progress, StepsOfAFileOfFiveThousandBytes) {
    seen.clear();
    ConversionState st;
    st.progressCallback = record;
    startProgress(st, 5000);
    // 5000 / 100 is 50 bytes a step and a report takes two steps: 99 bytes give nothing, the
    // hundredth gives 2.
    EXPECT_EQ(st.bytesPerStep, 50);
    advanceProgress(st, 99);
    EXPECT_EQ(seen, (std::vector<int>{0}));
    advanceProgress(st, 1);
    EXPECT_EQ(seen, (std::vector<int>{0, 2}));
    advanceProgress(st, 100);
    EXPECT_EQ(seen, (std::vector<int>{0, 2, 4}));
}

// Large files keep a step of a hundredth of the file: the callback, the host's only chance to
// stop a conversion, is called all the way through.
TEST(Progress, AStepIsAHundredthOfFilesOfAnySize) {
    // The first two sizes give steps of 65535 and 65536, either side of the 16-bit limit; the last
    // size is itself past 32 bits.
    for (uint64_t size : {6553599ull, 6553600ull, 104857600ull, 2147483648ull, 5000000000ull}) {
        SCOPED_TRACE(size);
        seen.clear();
        ConversionState st;
        st.progressCallback = record;
        startProgress(st, size);
        const uint64_t step = size / 100;
        EXPECT_EQ(st.bytesPerStep, step);
        // Nothing until two steps, then one report per two steps up to 98.
        advanceProgress(st, static_cast<int>(2 * step - 1));
        EXPECT_EQ(seen, (std::vector<int>{0}));
        advanceProgress(st, 1);
        EXPECT_EQ(seen, (std::vector<int>{0, 2}));
        for (int k = 2; k < 50; ++k) advanceProgress(st, static_cast<int>(2 * step));
        EXPECT_EQ(seen.back(), 98);
        EXPECT_EQ(seen.size(), 50u);
        finishProgress(st);
        EXPECT_EQ(seen, evens());
    }
}

TEST(Progress, CountingTooMuchNeverReachesTheEndEarly) {
    seen.clear();
    ConversionState st;
    st.progressCallback = record;
    startProgress(st, 100);
    // The step is one byte, so the 1000 bytes amount to ten times the file, and 100 still waits
    // for finishProgress.
    for (int i = 0; i < 1000; ++i) advanceProgress(st, 1);
    EXPECT_EQ(seen.back(), 98);
    finishProgress(st);
    EXPECT_EQ(seen, evens());
}

TEST(Progress, NoProgressOptionSilencesTheCallback) {
    seen.clear();
    ConversionState st;
    st.progressCallback = record;
    // Set before startProgress, which would otherwise report 0 at once.
    st.optionFlags |= OPTION_NO_PROGRESS;
    startProgress(st, 5000);
    advanceProgress(st, 5000);
    finishProgress(st);
    EXPECT_TRUE(seen.empty());
}

TEST(Progress, MinusOneAsksToStopOtherAnswersDoNot) {
    seen.clear();
    // The report of 0 from startProgress is answered with -1, so the request stands before any
    // byte is counted; finishProgress still reports the rest.
    answerAt = 0;
    ConversionState st;
    st.progressCallback = record;
    startProgress(st, 1000);
    EXPECT_EQ(st.stopRequested, 1);
    finishProgress(st);
    EXPECT_EQ(seen, evens());
    // Put back for the tests that follow on this thread.
    answerAt = -100;
}

}  // namespace
}  // namespace ztk::test
