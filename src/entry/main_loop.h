// The main byte loop: copies text, dispatches special bytes, runs the line-start step.
#pragma once

#include "entry/conversion_state.h"

namespace ztk {

// Runs until the input ends, the text ends or a stop is requested; 0 or the failure status.
StatusCode runMainLoop(ConversionState &st);
// After a normal end: HNL before the final EOD when the last line was aligned.
void finishDocument(ConversionState &st);
// The family's line-start step as the main loop takes it (spacing records of TYPE3 included).
StatusCode lineStartStep(ConversionState &st);

}  // namespace ztk
