// The input reader: block reads, a push-back stack that overflows into the spill store, status.
#include "io/input_reader.h"

#include "io/progress_count.h"
#include "io/status.h"
#include "io/byte_runs.h"
#include "io/local_heap.h"
#include "io/output_writer.h"
#include "io/platform.h"
#include "io/spill_store.h"

namespace ztk {
namespace {

constexpr uint16_t PUSH_BACK_LIMIT = 1024;
constexpr uint16_t OVERFLOW_BLOCK_SIZE = 2048;
constexpr int16_t PAST_END_LIMIT = 50;

enum class Take { Byte, PastEnd, Failed };

void releaseBuffers(StreamState &st) {
    freeLocal(st, st.inputBuffer);
    freeLocal(st, st.outputBuffers[0]);
    freeLocal(st, st.outputBuffers[1]);
    freeLocal(st, st.pushBackStack);
    st.inputBuffer = nullptr;
    st.outputBuffers = {};
    st.pushBackStack = nullptr;
}

// The next byte of the file itself, with the three phases of the end of the input.
Take takeInputByte(StreamState &st, uint8_t &byte, bool &statusFiveRecorded) {
    if (st.pastEndCount >= 1) {
        if (st.pastEndCount < 30000) st.pastEndCount = static_cast<int16_t>(st.pastEndCount + 2);
        if (st.pastEndCount > PAST_END_LIMIT) {
            recordStatus(st, ZTKF_READ_PAST_END);
            statusFiveRecorded = true;
        }
        return Take::PastEnd;
    }
    // After a failed refill the buffer holds nothing valid, and a persistent error must not walk
    // the position past its end.
    if (st.inputFailed) return Take::Failed;
    byte = st.inputBuffer[st.readPosition++];
    // An end or a failure here leaves readPosition at dataEnd, which tells the takers of runs
    // (input_reader.h) that nothing more waits in the buffer.
    if (st.readPosition >= st.dataEnd) {
        const long n = readFile(st, st.inputHandle, st.inputBuffer, st.bufferSize);
        if (n < 0) {
            st.inputFailed = true;
            return Take::Failed;
        }
        if (n == 0) {
            st.pastEndCount = 1;
        } else {
            st.readPosition = 0;
            st.dataEnd = static_cast<std::size_t>(n);
        }
    }
    return Take::Byte;
}

bool pushedBackWaiting(const StreamState &st) { return st.pushBackDepth > 0; }

uint8_t servePushedBack(StreamState &st) {
    if (st.pushBackDepth > st.pushBackCapacity) {
        const int byte = spillPop(st, st.overflowBlock);
        if (byte >= 0) return static_cast<uint8_t>(byte);
        // Empty (or its file failed, which has stopped the conversion): back to the full stack.
        spillClose(st, st.overflowBlock);
        st.overflowBlock = -1;
        st.pushBackDepth = static_cast<uint16_t>(st.pushBackCapacity - 1);
        return st.pushBackStack[st.pushBackDepth];
    }
    --st.pushBackDepth;
    return st.pushBackStack[st.pushBackDepth];
}

// readBytes one byte at a time, each from the stack or the input, with the end of the input.
int readEachByte(StreamState &st, uint8_t *destination, int count) {
    for (int i = 0; i < count; ++i) {
        if (pushedBackWaiting(st)) {
            destination[i] = servePushedBack(st);
            ++st.lastRealCount;
            continue;
        }
        uint8_t byte = 0;
        bool five = false;
        switch (takeInputByte(st, byte, five)) {
        case Take::Byte:
            destination[i] = byte;
            ++st.lastRealCount;
            if (st.pastEndCount == 1) return i + 1;
            break;
        case Take::PastEnd:
            destination[i] = ' ';
            if (!five) return 0;
            break;
        case Take::Failed:
            return -1;
        }
    }
    return count;
}

}  // namespace

StatusCode setUpStreams(StreamState &st, int inputHandle, int outputHandle, uint16_t requestedSize) {
    st.pushBackCapacity = requestedSize < PUSH_BACK_LIMIT ? requestedSize : PUSH_BACK_LIMIT;
    const bool withInput = inputHandle != -1, withOutput = outputHandle != -1;
    const int quarter = requestedSize / 4;
    // 8192, 6144, 4096, 2048: every buffer of an attempt at one size, or none.
    bool obtained = false;
    int size = requestedSize;
    for (int k = 0; k < 4 && size > 0; ++k) {
        const std::size_t bytes = static_cast<std::size_t>(size) + 16;
        if (withInput) st.inputBuffer = static_cast<uint8_t *>(allocLocal(st, bytes));
        if (withOutput) {
            st.outputBuffers[0] = static_cast<uint8_t *>(allocLocal(st, bytes));
            st.outputBuffers[1] = static_cast<uint8_t *>(allocLocal(st, bytes));
        }
        obtained = (!withInput || st.inputBuffer) && (!withOutput || (st.outputBuffers[0] && st.outputBuffers[1]));
        if (obtained || quarter == 0) break;
        releaseBuffers(st);
        size -= quarter;
    }
    if (!obtained) {
        releaseBuffers(st);
        return ZTKF_NO_MEMORY;
    }
    st.bufferSize = static_cast<uint16_t>(size);
    st.inputHandle = inputHandle;
    st.outputHandle = outputHandle;
    st.currentBuffer = 0;
    st.writePosition = 0;
    st.bufferEnd = st.bufferSize;
    st.pendingBuffer = {false, false};
    st.bytesWritten = 0;
    st.pushBackDepth = 0;
    st.pastEndCount = 0;
    st.overflowBlock = -1;
    st.pushBackStack = static_cast<uint8_t *>(allocLocal(st, st.pushBackCapacity + 16u));
    if (st.pushBackStack == nullptr) {
        releaseBuffers(st);
        return ZTKF_NO_MEMORY;
    }
    if (withInput) {
        const long n = readFile(st, inputHandle, st.inputBuffer, st.bufferSize);
        if (n < 0) return ZTKF_READ_FAILED;
        st.readPosition = 0;
        st.dataEnd = static_cast<std::size_t>(n);
        if (n == 0) st.pastEndCount = 1;  // an empty input delivers no byte at all
    }
    return ZTKF_OK;
}

StatusCode tearDownStreams(StreamState &st) {
    if (st.outputHandle != -1 && st.outputBuffers[0] != nullptr) flushOutput(st);
    // An overflow block still open would leave its temporary file behind.
    if (st.overflowBlock != -1) {
        spillClose(st, st.overflowBlock);
        st.overflowBlock = -1;
    }
    releaseBuffers(st);
    return ZTKF_OK;
}

int readByte(StreamState &st) {
    if (pushedBackWaiting(st)) return servePushedBack(st);
    if (++st.byteAccumulator >= st.bytesPerStep) {
        takeProgressStep(st);
        st.byteAccumulator = 0;
    }
    uint8_t byte = 0;
    bool five = false;
    switch (takeInputByte(st, byte, five)) {
    case Take::Byte:
        return byte;
    case Take::PastEnd:
        return NO_BYTE;
    case Take::Failed:
        return recordStatus(st, ZTKF_READ_FAILED);
    }
    return NO_BYTE;
}

int readBytes(StreamState &st, uint8_t *destination, int count) {
    st.lastRealCount = 0;
    if (count <= 0) return 0;
    if (takeAtOnce(st, destination, count)) return count;
    return readEachByte(st, destination, count);
}

int pushBack(StreamState &st, uint8_t byte) {
    if (st.pushBackDepth < st.pushBackCapacity) {
        st.pushBackStack[st.pushBackDepth++] = byte;
        return 0;
    }
    if (st.overflowBlock == -1) {
        st.overflowBlock = spillCreate(st, OVERFLOW_BLOCK_SIZE);
        if (st.overflowBlock == -1) {
            recordStatus(st, ZTKF_NO_WORK_BLOCK);
            return 0;
        }
        ++st.pushBackDepth;
    }
    spillPush(st, byte, st.overflowBlock);
    return 0;
}

void pushBackEach(StreamState &st, const uint8_t *bytes, int count) {
    if (count <= 0) return;
    // What fits on the stack goes there in one go, the last byte lowest; the rest takes the
    // overflow block's way.
    const int room = st.pushBackDepth < st.pushBackCapacity ? st.pushBackCapacity - st.pushBackDepth : 0;
    const int fit = count < room ? count : room;
    copyReversed(st.pushBackStack + st.pushBackDepth, bytes + count, static_cast<std::size_t>(fit));
    st.pushBackDepth = static_cast<uint16_t>(st.pushBackDepth + fit);
    for (int i = count - 1 - fit; i >= 0; --i) pushBack(st, bytes[i]);
}

}  // namespace ztk
