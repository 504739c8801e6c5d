// Progress in percent through the caller's callback, and the callback's request to stop.
#pragma once

#include <cstdint>

#include "entry/conversion_state.h"
#include "io/progress_count.h"

namespace ztk {

// Sizes the steps to a hundredth of fileSize and reports 0.
void startProgress(ConversionState &st, uint64_t fileSize);
// One step of a hundred: every second one reports the next even percentage, up to 98.
void progressStep(ConversionState &st);
// Takes the steps not yet taken and reports up to 100.
void finishProgress(ConversionState &st);

}  // namespace ztk
