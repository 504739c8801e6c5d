// The output writer: two alternating buffers with unlimited take-back, and the final flush.
#pragma once

#include <cstdint>

#include "entry/conversion_state.h"

namespace ztk {

// Appends one byte. 0, or 4 / 10 when flushing the other buffer failed (recorded).
int16_t writeByte(ConversionState &st, uint8_t byte);
// Appends count bytes: count; 0 when count <= 0; -1 after recording 4; 0 after recording 10.
int writeBytes(ConversionState &st, const uint8_t *source, int count);
// Takes back the last byte written (0-255), or -1 when the output is empty or a read-back failed.
int unwriteByte(ConversionState &st);
// Writes out what the buffers hold and cuts the file at bytesWritten (tear-down).
void flushOutput(ConversionState &st);

}  // namespace ztk
