// Progress in percent through the caller's callback, and the callback's request to stop.
#pragma once

#include <cstdint>

#include "entry/conversion_state.h"

namespace ztk {

// The step is a hundredth of fileSize, at least 1 byte and at most MAX_BYTES_PER_STEP.
constexpr uint32_t MAX_BYTES_PER_STEP = 0x7FFFFFFF;  // the counts below are ints
void startProgress(ConversionState &st, uint64_t fileSize);
// advanceProgress when the bytes counted reach a step (or n is not above 0).
void advanceProgressToStep(ConversionState &st, int n);
// Mostly the bytes stay short of the next step and only add up: true when they did.
inline bool addedShortOfStep(ConversionState &st, int n) {
    if (n <= 0 || st.byteAccumulator + n >= st.bytesPerStep) return false;
    st.byteAccumulator += static_cast<uint32_t>(n);
    return true;
}
inline void advanceProgress(ConversionState &st, int n) {
    if (!addedShortOfStep(st, n)) advanceProgressToStep(st, n);
}
// The bytes that can be counted before the next step is taken: for k up to this,
// advanceProgress(st, k) is the same as k calls of advanceProgress(st, 1), and steps, if at all,
// on the last of them.
inline int bytesBeforeStep(const ConversionState &st) {
    return st.byteAccumulator < st.bytesPerStep ? static_cast<int>(st.bytesPerStep - st.byteAccumulator) : 0;
}
// advanceProgressByBytes when the bytes reach a step.
void advanceProgressByBytesToStep(ConversionState &st, int n);
// Counts n bytes exactly as n calls of advanceProgress(st, 1) would.
inline void advanceProgressByBytes(ConversionState &st, int n) {
    if (!addedShortOfStep(st, n)) advanceProgressByBytesToStep(st, n);
}
void progressStep(ConversionState &st);
void finishProgress(ConversionState &st);

}  // namespace ztk
