// Input bytes counted towards progress steps; what a step reports is the caller's hook.
#pragma once

#include <cstdint>

#include "io/stream_state.h"

namespace ztk {

// The step is a hundredth of fileSize, at least 1 byte and at most MAX_BYTES_PER_STEP.
constexpr uint32_t MAX_BYTES_PER_STEP = 0x7FFFFFFF;  // the counts below are ints
void startCounting(StreamState &st, uint64_t fileSize);

// One step: the hook the state was given.
inline void takeProgressStep(StreamState &st) {
    if (st.progressStepHook != nullptr) st.progressStepHook(st.progressStepContext);
}
// advanceProgress when the bytes counted reach a step (or n is not above 0).
void advanceProgressToStep(StreamState &st, int n);
// Mostly the bytes stay short of the next step and only add up: true when they did.
inline bool addedShortOfStep(StreamState &st, int n) {
    if (n <= 0 || st.byteAccumulator + n >= st.bytesPerStep) return false;
    st.byteAccumulator += static_cast<uint32_t>(n);
    return true;
}
// Counts n bytes consumed, and takes every step they complete.
inline void advanceProgress(StreamState &st, int n) {
    if (!addedShortOfStep(st, n)) advanceProgressToStep(st, n);
}
// The bytes that can be counted before the next step is taken: for k up to this,
// advanceProgress(st, k) is the same as k calls of advanceProgress(st, 1), and steps, if at all,
// on the last of them.
inline int bytesBeforeStep(const StreamState &st) {
    return st.byteAccumulator < st.bytesPerStep ? static_cast<int>(st.bytesPerStep - st.byteAccumulator) : 0;
}
// advanceProgressByBytes when the bytes reach a step.
void advanceProgressByBytesToStep(StreamState &st, int n);
// Counts n bytes exactly as n calls of advanceProgress(st, 1) would.
inline void advanceProgressByBytes(StreamState &st, int n) {
    if (!addedShortOfStep(st, n)) advanceProgressByBytesToStep(st, n);
}

}  // namespace ztk
