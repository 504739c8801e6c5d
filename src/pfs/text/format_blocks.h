// In-text format blocks of TYPE4 files: spacing, margins and tab stops.
#pragma once

#include <cstdint>

#include "pfs/text/control_bytes.h"

namespace ztk {

// The control table's handler of 0x07 in TYPE4 files: reads the block after the 0x07 (ESC GS
// already written).
StatusCode formatBlockHandler(DocumentState &st, uint8_t *commandText, uint8_t *buffer);
// Writes a whole NTB record for the tab state in force. Returns 0.
int16_t writeTabStopsRecord(DocumentState &st);

}  // namespace ztk
