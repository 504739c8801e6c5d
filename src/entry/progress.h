// Progress in percent through the caller's callback, and the callback's request to stop.
#pragma once

#include <cstdint>

#include "entry/conversion_state.h"

namespace ztk {

void startProgress(ConversionState &st, uint32_t fileSize);
void advanceProgress(ConversionState &st, int n);
void progressStep(ConversionState &st);
void finishProgress(ConversionState &st);

}  // namespace ztk
