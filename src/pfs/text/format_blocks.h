// In-text format blocks of later family-1 files: spacing, margins and tab stops.
#pragma once

#include <cstdint>

#include "pfs/text/control_bytes.h"

namespace ztk {

// Row 26 of the control table: reads the block after the 0x07 (ESC GS already written).
StatusCode formatBlockHandler(DocumentState &st, uint8_t *commandText, uint8_t *buffer);
// Writes a whole NTB record for the tab state in force. Returns 0.
int16_t writeTabStopsRecord(DocumentState &st);

}  // namespace ztk
