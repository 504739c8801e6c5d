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

// What a step of a read-ahead answers: the place of the byte to look at, that the read-ahead
// ends with a number of places of the buffer held (the input ended, or the blocks left no room),
// or that a read failed. One int, so that it comes back in a register: a struct of its parts
// went through memory on every byte that no run takes.
class Step {
public:
    static constexpr Step at(int place) { return Step(place); }
    static constexpr Step endsWith(int held) { return Step(-1 - held); }
    static constexpr Step readFailed() { return Step(READ_FAILED); }
    constexpr bool failed() const { return value_ == READ_FAILED; }
    constexpr bool ended() const { return value_ < 0 && value_ != READ_FAILED; }
    constexpr int place() const { return value_; }      // neither ended nor failed
    constexpr int held() const { return -1 - value_; }  // ended

private:
    static constexpr int READ_FAILED = -0x10000;  // below every place count
    constexpr explicit Step(int value) : value_(value) {}
    int value_;
};

}  // namespace ztk::lines
