// The output writer: two alternating buffers with unlimited take-back, and the final flush.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "io/stream_state.h"
#include "io/byte_runs.h"

namespace ztk {

// Appends one byte. 0, or 4 / 10 when flushing the other buffer failed (recorded).
int16_t writeByte(StreamState &st, uint8_t byte);
// Every failure of the writer is recorded where it happens, and the writers go on (each byte
// lands in a buffer); a routine that must stop at a failed write asks here, once: 4 when a write
// of the output failed, else 0. A full disk (10) is not asked for: it stops the conversion at
// the main loop's next turn, like any status recorded.
inline StatusCode writeStatus(const StreamState &st) { return st.writeFailed ? ZTKF_WRITE_FAILED : ZTKF_OK; }
// The entry of every write of many bytes at once. Where count bytes go in the current buffer
// when they cannot fill it, so that no buffer goes to the file meanwhile; null otherwise.
// commitOutput(n) appends the first n bytes placed there, as n calls of writeByte would.
inline uint8_t *placeFor(StreamState &st, std::size_t count) {
    uint8_t *buffer = st.outputBuffers[static_cast<std::size_t>(st.currentBuffer)];
    if (buffer == nullptr || st.writePosition + count >= st.bufferEnd) return nullptr;
    return buffer + st.writePosition;
}
inline void commitOutput(StreamState &st, std::size_t n) {
    st.writePosition += n;
    st.bytesWritten += static_cast<uint32_t>(n);
}
// All the room placeFor would give.
inline std::span<uint8_t> outputSpace(StreamState &st) {
    uint8_t *out = placeFor(st, 1);
    if (out == nullptr) return {};
    return {out, st.bufferEnd - 1 - st.writePosition};
}
// The writer's room, for writers that put many bytes at once: fill is given the room of the
// current buffer (outputSpace, empty when there is none) and answers how many bytes it wrote at
// its start; those count as written, as that many calls of writeByte would. The room reaches 16
// bytes past its size, so a word stored where the bytes end fits, and what it leaves past them
// is written over before it counts. Answers the bytes written.
template <typename Fill>
std::size_t writeInPlace(StreamState &st, Fill fill) {
    const std::size_t n = fill(outputSpace(st));
    commitOutput(st, n);
    return n;
}
// A long copy (a paragraph written back) by memmove, which holds even for bytes of the buffer
// itself. Out of line: inlined where the source is a small array, the compiler would see a copy
// of 32 bytes or more from it and warn, although the count never reaches that there.
void copyLong(uint8_t *out, const uint8_t *bytes, std::size_t count);
// Short copies byte by byte through a pointer of its own, which the stores cannot change, so
// that they stay in registers; long ones through copyLong.
inline void copyInto(uint8_t *out, const uint8_t *bytes, std::size_t count) {
    constexpr std::size_t LONG_COPY = 32;
    if (count >= LONG_COPY) return copyLong(out, bytes, count);
    for (std::size_t i = 0; i < count; ++i) out[i] = bytes[i];
}
// writeAll one byte at a time, out of line: for the bytes that reach the end of the buffer.
void writeAllEach(StreamState &st, const uint8_t *bytes, std::size_t count);
// Writes the bytes as writeByte would one at a time, whatever each write answers; at once while
// they leave room in the current buffer.
inline void writeAll(StreamState &st, const uint8_t *bytes, std::size_t count) {
    uint8_t *out = placeFor(st, count);
    if (out == nullptr) return writeAllEach(st, bytes, count);
    copyInto(out, bytes, count);
    commitOutput(st, count);
}
// writeAll of the first count places (at most eight) of word, for short runs of
// bytes put together in a register. Where the current buffer has room they go there with one
// store of the whole word (its allocation reaches 16 bytes past bufferSize, and what lands
// behind the count is overwritten before it counts): bytes stored one by one into memory and
// then copied from there at once would wait for the stores to drain.
inline bool storeWordInBuffer(StreamState &st, ByteWord word, std::size_t count) {
    uint8_t *out = placeFor(st, count);
    if (out == nullptr) return false;
    storeWord(out, word);
    commitOutput(st, count);
    return true;
}
// The same through memory, out of line: for the bytes that reach the end of the buffer.
void writeAllOfWord(StreamState &st, ByteWord word, std::size_t count);
inline void writeAllOf(StreamState &st, ByteWord word, std::size_t count) {
    if (!storeWordInBuffer(st, word, count)) writeAllOfWord(st, word, count);
}
// Takes back the last byte written (0-255), or -1 when the output is empty or a read-back failed.
int unwriteByte(StreamState &st);
// Writes out what the buffers hold and cuts the file at bytesWritten (tear-down).
void flushOutput(StreamState &st);

// The last byte written while it stands in the current buffer, what unwriteByte would answer
// without stepping into another buffer; -1 otherwise (an empty output included).
inline int peekLastByte(const StreamState &st) {
    if (st.writePosition == 0 || st.bytesWritten == 0) return -1;
    return st.outputBuffers[static_cast<std::size_t>(st.currentBuffer)][st.writePosition - 1];
}
// The last bytes of the output, those that stand in the current buffer: taking them back and
// writing them again touches no file. A routine that changes bytes there in place takes bytes
// back too (dropLastBytes), so that bytesTakenBack tells places kept of the output that they may
// have changed; the tab-table rewrite, which changes a paragraph in place, renews its own mark. dropLastBytes(n) takes back the last n of them (n at most
// their number), as n calls of unwriteByte would.
inline std::span<uint8_t> currentBufferBytes(StreamState &st) {
    uint8_t *buffer = st.outputBuffers[static_cast<std::size_t>(st.currentBuffer)];
    if (buffer == nullptr) return {};
    return {buffer, st.writePosition};
}
// The buffer before the current one, while it waits in memory for the file: the bufferSize bytes
// of the output that come just before currentBufferBytes. Empty once it went to the file (or was
// taken back into). Stepping back into it (unwriteByte at the current buffer's start) reads nothing.
inline std::span<const uint8_t> waitingBufferBytes(const StreamState &st) {
    const auto other = static_cast<std::size_t>(1 - st.currentBuffer);
    if (!st.pendingBuffer[other] || st.outputBuffers[other] == nullptr) return {};
    return {st.outputBuffers[other], st.bufferSize};
}
inline void dropLastBytes(StreamState &st, std::size_t n) {
    st.writePosition -= n;
    st.bytesWritten -= static_cast<uint32_t>(n);
    st.bytesTakenBack += static_cast<uint32_t>(n);
}

}  // namespace ztk
