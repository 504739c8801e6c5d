// Progress reporting: input bytes into hundredths of the file, even steps into callback calls.
#include "entry/progress.h"

#include "entry/options.h"

namespace ztk {
namespace {

bool silenced(const ConversionState &st) { return (st.optionFlags & OPTION_NO_PROGRESS) != 0; }

void report(ConversionState &st, int16_t percent) {
    // With neither callback set, nothing is counted or stopped; with both set, only
    // progressFunction is called.
    if (st.progressCallback == nullptr && st.progressFunction == nullptr) return;
    int16_t answer = st.progressFunction != nullptr ? st.progressFunction(st.progressContext, percent)
                                                    : st.progressCallback(percent);
    ++st.hooks.progressCalls;
    // Counted after the real call, so the callback still runs before its answer is replaced; 0
    // turns this off.
    if (st.hooks.cancelProgressAt != 0 && st.hooks.progressCalls == st.hooks.cancelProgressAt) answer = -1;
    // Later reports still go out after a stop: nothing here reads the flag.
    if (answer == -1) st.stopRequested = 1;
}

void reportNext(ConversionState &st) {
    // Step 98 reports 98; step 100 ends here, leaving 100 to finishProgress.
    if (st.percentReported >= 98) return;
    st.percentReported = static_cast<int16_t>(st.percentReported + 2);
    report(st, st.percentReported);
}

}  // namespace

void startProgress(ConversionState &st, uint64_t fileSize) {
    startCounting(st, fileSize);
    st.stepCount = 0;
    if (silenced(st)) return;
    st.percentReported = 0;
    report(st, 0);
}

void progressStep(ConversionState &st) {
    if (st.stepCount >= 100 || silenced(st)) return;
    ++st.stepCount;
    if (st.stepCount % 2 == 0) reportNext(st);
}

void finishProgress(ConversionState &st) {
    // Needed before the loop: a silenced progressStep returns without counting, so stepCount would
    // never reach 100.
    if (silenced(st)) return;
    while (st.stepCount <= 99) progressStep(st);
    // Normally one pass, 98 to 100; a repeated call finds 100 and reports nothing.
    while (st.percentReported < 100) {
        st.percentReported = static_cast<int16_t>(st.percentReported + 2);
        report(st, st.percentReported);
    }
}

}  // namespace ztk
