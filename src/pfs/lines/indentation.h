// Indentation announced as tab steps or as a temporary margin, with inserted stops.
#pragma once

#include <cstdint>

#include "entry/conversion_state.h"

namespace ztk {

StatusCode writeIndentation(ConversionState &st);
int nextTabSegment(ConversionState &st);  // 0 a segment, -1 the walk is over
StatusCode insertIndentStop(ConversionState &st);
StatusCode rewriteTabTable(ConversionState &st);

}  // namespace ztk
