// The layout-header phase: reads and validates the header, writes the layout records.
#pragma once

#include <cstdint>

#include "entry/conversion_state.h"

namespace ztk {

// Reads the header through the input reader (the input stands at offset 0), writes its
// records, leaves the input on the first byte of the text. 0, 2, 4, 8 or 9.
StatusCode readLayoutHeader(ConversionState &st, uint8_t *workBuffer);

}  // namespace ztk
