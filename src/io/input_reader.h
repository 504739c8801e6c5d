// The input reader with unlimited push-back, the stream layer's set-up and status recording.
#pragma once

#include <cstdint>

#include "entry/conversion_state.h"

namespace ztk {

// Sets up the reader (input handle not -1) and the writer (output handle not -1) with buffers of
// requestedSize, or smaller when the heap is short. 0; -1 when no size fits; 2 when the first read fails.
StatusCode setUpStreams(ConversionState &st, int inputHandle, int outputHandle, uint16_t requestedSize);
// Final flush of the writer; releases every buffer and any overflow block. Returns 0.
StatusCode tearDownStreams(ConversionState &st);

// The next byte 0-255; -1 at the end of the input; 2 when a refill failed (status 2 recorded).
int readByte(ConversionState &st);
// Stores up to count bytes; the number stored (blanks past the end count once status 5 is
// recorded), 0 at the end, -1 when a refill failed. st.lastRealCount tells how many came from the input.
int readBytes(ConversionState &st, uint8_t *destination, int count);
// As readBytes, but answers only the bytes that came from the input: a result below count
// means the input has ended; -1 when a refill failed.
int readInput(ConversionState &st, uint8_t *destination, int count);
// Puts the byte in front of the input. Returns 0 (a failed overflow block records 8).
int pushBack(ConversionState &st, uint8_t byte);
// Records a status: the first one other than 5 stays. Returns 0 for 5, else the code.
int16_t recordStatus(ConversionState &st, int16_t code);

}  // namespace ztk
