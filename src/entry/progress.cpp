// Progress reporting: input bytes into hundredths of the file, even steps into callback calls.
#include "entry/progress.h"

#include <algorithm>

#include "entry/options.h"

namespace ztk {
namespace {

bool silenced(const ConversionState &st) { return (st.optionFlags & OPTION_NO_PROGRESS) != 0; }

void report(ConversionState &st, int16_t percent) {
    if (st.progressCallback == nullptr) return;
    int16_t answer = st.progressCallback(percent);
    ++st.hooks.progressCalls;
    if (st.hooks.cancelProgressAt != 0 && st.hooks.progressCalls == st.hooks.cancelProgressAt) answer = -1;
    if (answer == -1) st.stopRequested = 1;
}

void reportNext(ConversionState &st) {
    if (st.percentReported >= 98) return;
    st.percentReported = static_cast<int16_t>(st.percentReported + 2);
    report(st, st.percentReported);
}

}  // namespace

void startProgress(ConversionState &st, uint64_t fileSize) {
    st.byteAccumulator = 0;
    st.stepCount = 0;
    st.bytesPerStep = static_cast<uint32_t>(std::min<uint64_t>(fileSize / 100, MAX_BYTES_PER_STEP));
    if (st.bytesPerStep == 0) st.bytesPerStep = 1;
    if (silenced(st)) return;
    st.percentReported = 0;
    report(st, 0);
}

void advanceProgressToStep(ConversionState &st, int n) {
    st.byteAccumulator += static_cast<uint32_t>(n);
    if (st.byteAccumulator < st.bytesPerStep || n < 0) return;
    while (st.byteAccumulator >= st.bytesPerStep) {
        st.byteAccumulator -= st.bytesPerStep;
        progressStep(st);
    }
}

void advanceProgressByBytesToStep(ConversionState &st, int n) {
    while (n > 0) {
        // Up to the next step at once; past a step, or from an accumulator at or above the step
        // size, one byte at a time.
        const int room = bytesBeforeStep(st);
        const int k = room == 0 ? 1 : (n < room ? n : room);
        advanceProgress(st, k);
        n -= k;
    }
}

void progressStep(ConversionState &st) {
    if (st.stepCount >= 100 || silenced(st)) return;
    ++st.stepCount;
    if (st.stepCount % 2 == 0) reportNext(st);
}

void finishProgress(ConversionState &st) {
    if (silenced(st)) return;
    while (st.stepCount <= 99) progressStep(st);
    while (st.percentReported < 100) {
        st.percentReported = static_cast<int16_t>(st.percentReported + 2);
        report(st, st.percentReported);
    }
}

}  // namespace ztk
