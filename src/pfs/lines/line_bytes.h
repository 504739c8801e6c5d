// Byte values and small read and give-back helpers that the line-start files share.
#pragma once

#include <cstdint>

#include "pfs/document_state.h"
#include "io/progress_count.h"
#include "io/input_reader.h"
#include "pfs/bytes.h"

namespace ztk::lines {


// A line shorter than the line width less this ends its paragraph.
constexpr int SHORT_LINE_MARGIN = 11;
// The middle of a centred line may lie this far off the middle of the width.
constexpr int CENTRING_TOLERANCE = 1;

// Columns, widths and counts are 16-bit and wrap.
constexpr int16_t wrap16(int value) { return static_cast<int16_t>(value); }

inline bool bothBlank(const uint8_t *buffer) { return buffer[0] == BLANK && buffer[1] == BLANK; }

// Reads one byte into place and advances progress by one, also when the input has ended.
// 1 a byte, 0 the input has ended, -1 the read failed.
inline int readCounted(DocumentState &st, uint8_t *place) {
    const int n = readInput(st, place, 1);
    if (n < 0) return -1;
    advanceProgress(st, 1);
    return n;
}

// Gives back the bytes held at buffer[0] to buffer[held - 1], the last first, so that buffer[0]
// is read next.
inline void giveBack(DocumentState &st, const uint8_t *buffer, int held) { pushBackBytes(st, buffer, held); }

// The result of skipFormatBlocks when the read-ahead has to end inside the blocks.
constexpr int readAheadEndsAt(int held) { return -1 - held; }
constexpr int placesHeld(int ended) { return -1 - ended; }

}  // namespace ztk::lines
