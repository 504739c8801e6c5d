// Input bytes counted towards progress steps.
#include "io/progress_count.h"

#include <algorithm>

namespace ztk {

void startCounting(StreamState &st, uint64_t fileSize) {
    st.byteAccumulator = 0;
    st.bytesPerStep = static_cast<uint32_t>(std::min<uint64_t>(fileSize / 100, MAX_BYTES_PER_STEP));
    if (st.bytesPerStep == 0) st.bytesPerStep = 1;
}

void advanceProgressToStep(StreamState &st, int n) {
    st.byteAccumulator += static_cast<uint32_t>(n);
    if (st.byteAccumulator < st.bytesPerStep || n < 0) return;
    while (st.byteAccumulator >= st.bytesPerStep) {
        st.byteAccumulator -= st.bytesPerStep;
        takeProgressStep(st);
    }
}

void advanceProgressByBytesToStep(StreamState &st, int n) {
    while (n > 0) {
        // Up to the next step at once; past a step, or from an accumulator at or above the step
        // size, one byte at a time.
        const int room = bytesBeforeStep(st);
        const int k = room == 0 ? 1 : (n < room ? n : room);
        advanceProgress(st, k);
        n -= k;
    }
}

}  // namespace ztk
