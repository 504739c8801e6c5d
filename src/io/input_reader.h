// The input reader with unlimited push-back, the stream layer's set-up and status recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "io/stream_state.h"
#include "io/byte_runs.h"
#include "io/status.h"

namespace ztk {

// Sets up the reader (input handle not -1) and the writer (output handle not -1) with buffers of
// requestedSize, or smaller when the heap is short. 0; -1 when no size fits; 2 when the first read fails.
StatusCode setUpStreams(StreamState &st, int inputHandle, int outputHandle, uint16_t requestedSize);
// Final flush of the writer; releases every buffer and any overflow block. Returns 0.
StatusCode tearDownStreams(StreamState &st);

// The next byte 0-255; -1 at the end of the input; 2 when a refill failed (status 2 recorded).
int readByte(StreamState &st);
// Stores up to count bytes; the number stored (blanks past the end count once status 5 is
// recorded), 0 at the end, -1 when a refill failed. st.lastRealCount tells how many came from the input.
int readBytes(StreamState &st, uint8_t *destination, int count);

// Serves a request of count bytes whole from memory, as readBytes would one byte at a time.
// Entry: count above 0; the stack holds all of them, or nothing pushed back waits and the buffer
// holds them short of its last byte (whose read refills it). Return: true, the bytes at
// destination, the reader and lastRealCount where readBytes leaves them; false, with nothing
// taken, when the request needs the care of the byte-at-a-time reads.
//
// The byte layer's own bulk operations (this one, pushBackBytes, the writer's writeAll and its
// word stores) are not turned off by the reference paths: they sit under every record and every
// read, where a test of the switch would cost each of them, and their properties hold them to
// the operations of one byte directly (tests/io/bulk_operations_test.cpp).
inline bool takeAtOnce(StreamState &st, uint8_t *destination, int count) {
    const auto n = static_cast<std::size_t>(count);
    if (st.pushBackDepth >= count && st.pushBackDepth <= st.pushBackCapacity) {
        const uint8_t *next = st.pushBackStack + st.pushBackDepth;
        for (std::size_t i = 0; i < n; ++i) destination[i] = next[-1 - static_cast<std::ptrdiff_t>(i)];
        st.pushBackDepth = static_cast<uint16_t>(st.pushBackDepth - count);
    } else if (st.pushBackDepth == 0 && st.readPosition + n < st.dataEnd) {
        const uint8_t *next = st.inputBuffer + st.readPosition;
        for (std::size_t i = 0; i < n; ++i) destination[i] = next[i];
        st.readPosition += n;
    } else {
        return false;
    }
    st.lastRealCount = count;
    return true;
}

// As readBytes, but answers only the bytes that came from the input: a result below count
// means the input has ended; -1 when a refill failed.
inline int readInput(StreamState &st, uint8_t *destination, int count) {
    if (count > 0 && takeAtOnce(st, destination, count)) return count;
    const int result = readBytes(st, destination, count);
    return result < 0 ? -1 : st.lastRealCount;
}
// Puts the byte in front of the input. Returns 0 (a failed overflow block records 8).
int pushBack(StreamState &st, uint8_t byte);
// pushBackBytes for bytes that do not all fit on the stack: the overflow block takes the rest.
void pushBackEach(StreamState &st, const uint8_t *bytes, int count);
// Gives back bytes[0] to bytes[count - 1] so that bytes[0] is read first, as pushBack of each, the
// last first, would. Fast path: bytes that all fit on the stack go there in one copy.
inline void pushBackBytes(StreamState &st, const uint8_t *bytes, int count) {
    if (count <= 0) return;
    if (st.pushBackDepth > st.pushBackCapacity || count > st.pushBackCapacity - st.pushBackDepth) {
        pushBackEach(st, bytes, count);
        return;
    }
    // The last byte goes lowest on the stack.
    copyReversed(st.pushBackStack + st.pushBackDepth, bytes + count, static_cast<std::size_t>(count));
    st.pushBackDepth = static_cast<uint16_t>(st.pushBackDepth + count);
}

// The reader's window, for readers that take many bytes at once: the bytes that come next, as
// one contiguous run where they stand in memory. Consuming n of them has the same effect on the
// reader as n reads of one byte each; progress is the caller's, as with readBytes.
struct InputWindow {
    std::span<const uint8_t> bytes;  // in memory order
    bool stacked = false;            // bytes given back, on the stack: the next one stands last

    bool empty() const { return bytes.empty(); }
    std::size_t size() const { return bytes.size(); }
    // The k-th byte in reading order.
    uint8_t at(std::size_t k) const { return stacked ? bytes[bytes.size() - 1 - k] : bytes[k]; }
    // The run of the first bytes, at most limit, in reading order that marksOf leaves unmarked,
    // copied into out (copyRun's terms); its length.
    template <Landing landing, typename Marks>
    std::size_t copyRunTo(uint8_t *out, std::size_t limit, Marks marksOf) const {
        return stacked ? copyTrailingRun<landing>(out, bytes.data() + bytes.size(), limit, marksOf)
                       : copyLeadingRun<landing>(out, bytes.data(), limit, marksOf);
    }
    // The run of unmarked bytes from the k-th on in reading order, at most limit of them (k plus
    // limit at most the size); its length.
    template <typename Marks>
    std::size_t runFrom(std::size_t k, std::size_t limit, Marks marksOf) const {
        return stacked ? trailingRun(bytes.data() + bytes.size() - k, limit, marksOf)
                       : leadingRun(bytes.data() + k, limit, marksOf);
    }
};

// The given-back bytes held on the stack when any wait, else the unread bytes of the input
// buffer. The buffer's last byte is left out: its read refills the buffer, which only a read of
// one byte does. Empty while the overflow block serves the give-back, when nothing is buffered,
// and with the reference paths on.
//
// The reader leaves readPosition at dataEnd once the input has ended or a refill has failed, and
// both at 0 without a buffer: "readPosition + n < dataEnd" alone tells that n bytes wait there.
inline InputWindow inputWindow(const StreamState &st) {
    if (st.hooks.referencePaths) return {};
    if (st.pushBackDepth > 0) {
        if (st.pushBackDepth > st.pushBackCapacity) return {{}, true};
        return {{st.pushBackStack, st.pushBackDepth}, true};
    }
    if (st.readPosition + 1 >= st.dataEnd) return {};
    return {{st.inputBuffer + st.readPosition, st.dataEnd - 1 - st.readPosition}, false};
}
// Consumes the first n bytes of the window just looked at.
inline void consumeInput(StreamState &st, std::size_t n) {
    if (st.pushBackDepth > 0) {
        st.pushBackDepth = static_cast<uint16_t>(st.pushBackDepth - n);
    } else {
        st.readPosition += n;
    }
}
// Replaces the k-th byte of the window just looked at, in reading order, by value: the reader
// then stands as after reading the bytes up to it and giving them back with that one changed.
// The bytes are the reader's own, in its buffer or on the stack.
inline void replaceWaitingByte(StreamState &st, std::size_t k, uint8_t value) {
    if (st.pushBackDepth > 0) {
        st.pushBackStack[st.pushBackDepth - 1 - k] = value;
    } else {
        st.inputBuffer[st.readPosition + k] = value;
    }
}
// Moves the bytes given back, when at most limit of them wait on the stack, into the input buffer
// in front of its unread bytes, where the reader then takes them in the same order.
// Entry: the caller knows that no readByte reads them: readByte counts a byte for progress when
// it comes from the buffer, and not when it was given back. Nothing moves when the overflow block
// serves the push-back, when the buffer has no room in front of its unread bytes or its input has
// ended or failed. Return: whether the stack is empty now.
inline bool settleGivenBack(StreamState &st, std::size_t limit) {
    const std::size_t depth = st.pushBackDepth;
    if (depth == 0) return true;
    if (depth > limit || depth > st.pushBackCapacity || depth > st.readPosition || st.pastEndCount != 0 ||
        st.inputFailed)
        return false;
    st.readPosition -= depth;
    copyReversed(st.inputBuffer + st.readPosition, st.pushBackStack + depth, depth);
    st.pushBackDepth = 0;
    return true;
}
// Whether count bytes given back now would all stay on the stack.
inline bool stackHolds(const StreamState &st, int count) {
    return st.pushBackDepth + count <= st.pushBackCapacity;
}
// Two bytes the caller took as two reads of one byte each, from the window or as they were
// given back: the reader answers from then on as after those reads.
inline void takenAsSingleReads(StreamState &st) { st.lastRealCount = 1; }

}  // namespace ztk
