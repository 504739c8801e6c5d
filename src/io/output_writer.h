// The output writer: two alternating buffers with unlimited take-back, and the final flush.
#pragma once

#include <cstdint>
#include <span>

#include "entry/conversion_state.h"

namespace ztk {

// Appends one byte. 0, or 4 / 10 when flushing the other buffer failed (recorded).
int16_t writeByte(ConversionState &st, uint8_t byte);
// writeBytes for bytes that reach the end of the current buffer: one at a time, stopping at a
// failed write of a buffer.
int writeEachByte(ConversionState &st, const uint8_t *source, int count);
// Appends count bytes: count; 0 when count <= 0; -1 after recording 4; 0 after recording 10.
inline int writeBytes(ConversionState &st, const uint8_t *source, int count) {
    if (count <= 0) return 0;
    // Bytes that leave room in the current buffer go there at once: no buffer is written out.
    uint8_t *buffer = st.outputBuffers[static_cast<std::size_t>(st.currentBuffer)];
    if (buffer == nullptr || st.writePosition + static_cast<std::size_t>(count) >= st.bufferEnd)
        return writeEachByte(st, source, count);
    for (int i = 0; i < count; ++i) buffer[st.writePosition + static_cast<std::size_t>(i)] = source[i];
    st.writePosition += static_cast<std::size_t>(count);
    st.bytesWritten += static_cast<uint32_t>(count);
    return count;
}
// Takes back the last byte written (0-255), or -1 when the output is empty or a read-back failed.
int unwriteByte(ConversionState &st);
// Writes out what the buffers hold and cuts the file at bytesWritten (tear-down).
void flushOutput(ConversionState &st);

// The last byte written while it stands in the current buffer, what unwriteByte would answer
// without stepping into another buffer; -1 otherwise (an empty output included).
int peekLastByte(const ConversionState &st);
// Room in the current buffer for bytes that cannot fill it, so that no buffer goes to the file
// meanwhile. commitOutput(n) appends the first n bytes placed there, as n calls of writeByte would.
std::span<uint8_t> outputSpace(ConversionState &st);
void commitOutput(ConversionState &st, std::size_t n);

}  // namespace ztk
