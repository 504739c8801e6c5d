// The output writer: bytes go to memory, whole buffers to the file, take-backs read them back.
#include "io/output_writer.h"

#include <algorithm>

#include "io/status.h"
#include "io/platform.h"

namespace ztk {
namespace {

// Records a failed write of the output, in the status and in the writers' own answer.
int16_t recordWriteFailure(StreamState &st) {
    st.writeFailed = true;
    return recordStatus(st, ZTKF_WRITE_FAILED);
}

// Writes one buffer's bytes to the file and records how it failed.
int16_t writeOut(StreamState &st, const uint8_t *bytes, std::size_t count) {
    const long n = writeFile(st, st.outputHandle, bytes, count);
    if (n != static_cast<long>(count)) st.outputMayNeedCut = true;
    if (n < 0) return recordWriteFailure(st);
    if (n == 0 && count > 0) return recordStatus(st, ZTKF_NOTHING_STORED);
    return 0;
}

// Where the file position stands: the output up to the first byte still held in memory.
long filePosition(const StreamState &st) {
    const int other = 1 - st.currentBuffer;
    long inMemory = static_cast<long>(st.writePosition);
    if (st.pendingBuffer[static_cast<std::size_t>(other)]) inMemory += st.bufferSize;
    return static_cast<long>(st.bytesWritten) - inMemory;
}

}  // namespace

int16_t writeByte(StreamState &st, uint8_t byte) {
    const auto current = static_cast<std::size_t>(st.currentBuffer);
    const auto other = 1 - current;
    ++st.bytesWritten;
    st.outputBuffers[current][st.writePosition++] = byte;
    if (st.writePosition < st.bufferEnd) return 0;
    int16_t status = 0;
    if (st.pendingBuffer[other]) {
        st.pendingBuffer[other] = false;
        status = writeOut(st, st.outputBuffers[other], st.bufferSize);
    }
    // Move on even after a failure, so that no later byte lands outside a buffer.
    st.currentBuffer = static_cast<int>(other);
    st.writePosition = 0;
    st.bufferEnd = st.bufferSize;
    st.pendingBuffer[current] = true;
    return status;
}


[[gnu::noinline]] void copyLong(uint8_t *out, const uint8_t *bytes, std::size_t count) { std::memmove(out, bytes, count); }

void writeAllEach(StreamState &st, const uint8_t *bytes, std::size_t count) {
    // The bytes that leave room in the current buffer go at once; the one that fills it goes
    // through writeByte, which hands the buffer on.
    while (count > 0) {
        uint8_t *buffer = st.outputBuffers[static_cast<std::size_t>(st.currentBuffer)];
        if (buffer != nullptr && st.writePosition + 1 < st.bufferEnd) {
            const std::size_t n = std::min(count, st.bufferEnd - 1 - st.writePosition);
            copyLong(buffer + st.writePosition, bytes, n);
            commitOutput(st, n);
            bytes += n;
            count -= n;
            if (count == 0) return;
        }
        writeByte(st, *bytes++);
        --count;
    }
}

void writeAllOfWord(StreamState &st, ByteWord word, std::size_t count) {
    uint8_t bytes[sizeof word];
    storeWord(bytes, word);
    writeAll(st, bytes, count);
}

int unwriteByte(StreamState &st) {
    if (st.bytesWritten == 0) return -1;
    if (st.writePosition == 0) {
        const auto current = static_cast<std::size_t>(st.currentBuffer);
        const auto other = 1 - current;
        if (!st.pendingBuffer[other]) {
            // The buffer before this one is the last bufferSize bytes of the file: read it back
            // and leave the position before it, so that its next flush writes over its old place.
            // A failed read-back is recorded too: the caller takes -1 for the start of the output
            // and would go on with a changed output under status 0.
            const long start = filePosition(st) - static_cast<long>(st.bufferSize);
            if (start < 0) return -1;
            st.outputMayNeedCut = true;
            if (seekFile(st, st.outputHandle, start, SEEK_FROM_START) < 0) {
                recordWriteFailure(st);
                return -1;
            }
            if (readFile(st, st.outputHandle, st.outputBuffers[other], st.bufferSize) !=
                    static_cast<long>(st.bufferSize) ||
                seekFile(st, st.outputHandle, start, SEEK_FROM_START) < 0) {
                seekFile(st, st.outputHandle, start + static_cast<long>(st.bufferSize), SEEK_FROM_START);
                recordWriteFailure(st);
                return -1;
            }
        }
        st.pendingBuffer[current] = false;
        st.pendingBuffer[other] = false;
        st.currentBuffer = static_cast<int>(other);
        st.writePosition = st.bufferSize;
        st.bufferEnd = st.bufferSize;
    }
    --st.writePosition;
    --st.bytesWritten;
    ++st.bytesTakenBack;
    return st.outputBuffers[static_cast<std::size_t>(st.currentBuffer)][st.writePosition];
}

void flushOutput(StreamState &st) {
    const auto current = static_cast<std::size_t>(st.currentBuffer);
    const auto other = 1 - current;
    int16_t failed = 0;
    if (st.pendingBuffer[other]) {
        st.pendingBuffer[other] = false;
        failed |= writeOut(st, st.outputBuffers[other], st.bufferSize);
    }
    if (st.writePosition > 0) failed |= writeOut(st, st.outputBuffers[current], st.writePosition);
    // Take-backs may have left older bytes beyond the end of the output; without them the file
    // already ends at bytesWritten, and cutting it would only cost the file system a change.
    if (failed == 0 && st.outputMayNeedCut && truncateFile(st, st.outputHandle, st.bytesWritten) != 0)
        recordWriteFailure(st);
}

}  // namespace ztk
