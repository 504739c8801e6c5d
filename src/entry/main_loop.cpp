// The main byte loop and the end-of-document correction.
#include "entry/main_loop.h"

#include <algorithm>
#include <span>

#include "entry/progress.h"
#include "io/byte_runs.h"
#include "io/input_reader.h"
#include "io/output_writer.h"
#include "pfs/bytes.h"
#include "pfs/lines/line_records.h"
#include "pfs/lines/line_start.h"
#include "pfs/text/attributes.h"
#include "pfs/text/control_bytes.h"
#include "stream/records.h"

namespace ztk {
namespace {


// How a run of plain characters ended for the loop's turn that follows it.
enum class PlainRun {
    None,       // nothing copied, or a run cut short by the output, a progress step or the window
    Copied,     // a run copied up to its limit: another one may follow at once
    ByteTaken,  // the byte after the run (which may be empty) is in buffer[0], read and counted
};

// copyLeadingRun<Landing::WordPastRun> of the plain bytes at in, two vectors a turn while the
// limit leaves room for both (runs are mostly shorter than two vectors, and one test of both
// marks costs less than the test of each); the rest as copyLeadingRun copies it.
// Entry: out has room for limit bytes and 16 past them (what stands past the run does not
// matter), in holds limit bytes. Return: the run's length, as copyLeadingRun answers it.
template <typename Marks>
std::size_t copyRunByPairs(uint8_t *out, const uint8_t *in, std::size_t limit, Marks marksOf) {
    std::size_t n = 0;
    if constexpr (BY_VECTORS<Scan::Vectors, Marks>) {
        constexpr unsigned VECTOR_BITS = VECTOR_BYTES * MARK_BITS_PER_PLACE;
        for (; limit - n >= 2 * VECTOR_BYTES; n += 2 * VECTOR_BYTES) {
            const ByteVector first = loadVector(in + n), second = loadVector(in + n + VECTOR_BYTES);
            storeVector(out + n, first);
            storeVector(out + n + VECTOR_BYTES, second);
            const uint64_t nearer = markBits(marksOf(first)), farther = markBits(marksOf(second));
            if constexpr (2 * VECTOR_BITS <= 64) {
                // Both vectors' marks in one word, the nearer's lowest.
                if (const uint64_t both = nearer | farther << VECTOR_BITS; both != 0)
                    return n + placesBeforeFirstMark(both);
            } else if ((nearer | farther) != 0) {
                return n + (nearer != 0 ? placesBeforeFirstMark(nearer) : VECTOR_BYTES + placesBeforeFirstMark(farther));
            }
        }
    }
    return n + copyLeadingRun<Landing::WordPastRun>(out + n, in + n, limit - n, marksOf);
}

// The limit below which a run is left to copyPlainRun's window: a run of the buffer is mostly
// short of the next line end, and the limit far from all of its bounds.
constexpr std::ptrdiff_t BUFFERED_RUN_LIMIT = 2 * VECTOR_BYTES;

// copyPlainRun (below) where nothing given back waits and the run's limit is far: the run read
// from the input buffer in place, the reader, the writer and the progress count looked at once
// and held meanwhile.
// Entry: copyPlainRun's, the push-back stack empty, and at least BUFFERED_RUN_LIMIT bytes in the
// input buffer short of its last byte, in the output buffer short of its last byte, and before
// the next progress step. Return: copyPlainRun's, the byte after the run in byte with ByteTaken.
PlainRun copyBufferedRun(ConversionState &st, uint8_t *out, std::size_t limit, uint8_t *buffer, uint8_t &byte) {
    const std::size_t at = st.readPosition;
    const uint32_t counted = st.byteAccumulator;
    const std::size_t stepRoom = st.bytesPerStep - counted;
    const uint8_t *in = st.inputBuffer + at;
    const std::size_t n = copyRunByPairs(out, in, limit, notPlain);
    commitOutput(st, n);
    st.lineColumn = static_cast<int16_t>(st.lineColumn + static_cast<int>(n));
    // advanceProgress of count bytes, at most stepRoom of them and more than none: they only add
    // up while short of the step.
    const auto countBytes = [&](std::size_t count) {
        if (count < stepRoom) {
            st.byteAccumulator = counted + static_cast<uint32_t>(count);
        } else {
            advanceProgress(st, static_cast<int>(count));
        }
    };
    if (n == limit) {
        st.readPosition = at + n;
        countBytes(n);
        return PlainRun::Copied;
    }
    byte = in[n];
    buffer[0] = byte;
    st.readPosition = at + n + 1;
    takenAsSingleReads(st);
    countBytes(n + 1);
    return PlainRun::ByteTaken;
}

// Copies the plain characters that stand next, as the loop's turns would one at a time, and reads
// the byte after them when it stands in the reader's window.
// Entry: the loop's turn, before its read, with the reference paths off; nothing is copied or read
// at the end of the text, after a stop request, while the overflow block serves the push-back or
// when the window is empty. The run stops short of the byte that would fill the output buffer,
// and at the byte of a progress step. Return: how the run ended; the reader, the writer,
// lineColumn and the progress count stand where those turns would leave them. With ByteTaken the
// byte is in buffer[0] and in byte, the reader and the count stand as after the loop's read and
// count of that byte: a run short of its limit reaches no progress step before it, so no stop can
// have been asked for meanwhile.
PlainRun copyPlainRun(ConversionState &st, const ByteClassTable &classes, uint8_t *buffer, uint8_t &byte) {
    if (st.endOfText == 1 || st.stopRequested == 1) return PlainRun::None;
    if (st.pushBackDepth == 0) {
        // The three bounds of copyBufferedRun at once, as signed differences (each buffer's
        // position stands at most at its end).
        const auto signedSize = [](std::size_t n) { return static_cast<std::ptrdiff_t>(n); };
        const std::ptrdiff_t limit =
            std::min({signedSize(st.dataEnd) - signedSize(st.readPosition),
                      signedSize(st.bufferEnd) - signedSize(st.writePosition),
                      static_cast<std::ptrdiff_t>(st.bytesPerStep) - static_cast<std::ptrdiff_t>(st.byteAccumulator) + 1}) -
            1;
        uint8_t *out = st.outputBuffers[static_cast<std::size_t>(st.currentBuffer)];
        if (limit >= BUFFERED_RUN_LIMIT && out != nullptr)
            return copyBufferedRun(st, out + st.writePosition, static_cast<std::size_t>(limit), buffer, byte);
    }
    const InputWindow input = inputWindow(st);
    if (input.empty()) return PlainRun::None;
    std::size_t limit = 0;
    // A special byte next, the commonest reason for no run, is told by the byte alone.
    const std::size_t n = input.stacked && !isPlain(classes[input.at(0)])
                              ? 0
                              : writeInPlace(st, [&](std::span<uint8_t> room) {
                                    limit = std::min({room.size(), static_cast<std::size_t>(bytesBeforeStep(st)),
                                                      input.size()});
                                    const std::size_t run =
                                        input.copyRunTo<Landing::WordPastRun>(room.data(), limit, notPlain);
                                    consumeInput(st, run);
                                    return run;
                                });
    if (n > 0) {
        st.lineColumn = static_cast<int16_t>(st.lineColumn + static_cast<int>(n));
        // Up to its limit the run may take a progress step, and a stop may be asked for.
        if (n == limit) {
            advanceProgress(st, static_cast<int>(n));
            return PlainRun::Copied;
        }
    }
    // The byte after the run stands in the window: it is read as readInput would read it, and
    // counted with the run, which takes a step at most on that byte (n + 1 is at most
    // bytesBeforeStep), as the counts of the run and of the byte one after the other would.
    byte = input.at(n);
    buffer[0] = byte;
    consumeInput(st, 1);
    takenAsSingleReads(st);
    advanceProgress(st, static_cast<int>(n) + 1);
    return PlainRun::ByteTaken;
}

// The dispatch of a special byte of class c: line ends and lead bytes, the commonest, go straight
// to the dispatch that dispatchSpecialByte would find for them (lead, the family's dispatchLead;
// lineEnd, the family's dispatchLineEnd).
StatusCode dispatchByClass(ConversionState &st, ByteClass c, uint8_t *buffer, LeadDispatch lead,
                           LineEndDispatch lineEnd) {
    switch (c) {
    case ByteClass::LineEnd:
        return lineEnd(st, buffer);
    case ByteClass::Lead:
        return lead(st, buffer);
    default:
        return dispatchSpecialByte(st, buffer);
    }
}

}  // namespace

StatusCode lineStartStep(ConversionState &st) { return lineStartDispatchFor(st.family)(st, st.workBuffer); }

namespace {

// The loop's turns, with the reference paths (set before the conversion starts and kept for its
// whole length) told once.
template <bool reference>
StatusCode runTurns(ConversionState &st) {
    uint8_t *buffer = st.workBuffer;
    const ByteClassTable &classes = byteClasses(st.family);
    const LeadDispatch lead = leadDispatchFor(st.family);
    const LineEndDispatch lineEnd = lineEndDispatchFor(st.family);
    const LineStartDispatch lineStart = lineStartDispatchFor(st.family);
    for (;;) {
        uint8_t byte = 0;
        const PlainRun run = reference ? PlainRun::None : copyPlainRun(st, classes, buffer, byte);
        if (run == PlainRun::Copied) continue;
        if (run == PlainRun::None) {
            const int got = readInput(st, buffer, 1);
            // A failed read ends the text like its end, but the output then lacks the rest of it:
            // the failure is recorded, so the conversion cannot answer 0 for it.
            if (got < 0) recordStatus(st, ZTKF_READ_FAILED);
            if (got != 1 || st.endOfText == 1 || st.stopRequested == 1) return ZTKF_OK;
            advanceProgress(st, 1);
            byte = buffer[0];
        }
        const ByteClass c = classes[byte];
        if (isSpecial(c)) {
            if (StatusCode s = dispatchByClass(st, c, buffer, lead, lineEnd); s != ZTKF_OK) return s;
        } else {
            if (c == ByteClass::Point) checkDecimalTab(st);
            ++st.lineColumn;
            const uint8_t written = byte;
            writeAll(st, &written, 1);
            if (StatusCode s = writeStatus(st); s != ZTKF_OK) return s;
        }
        if (st.lineStartDue == 1) {
            if (StatusCode s = lineStart(st, buffer); s != ZTKF_OK) return s;
        }
    }
}

}  // namespace

StatusCode runMainLoop(ConversionState &st) {
    return st.hooks.referencePaths ? runTurns<true>(st) : runTurns<false>(st);
}

void finishDocument(ConversionState &st) {
    if (st.alignedLineOpen != 1) return;
    if (unwriteRecordIf(st, st.workBuffer, code("EOD")) != -1) return;
    unwriteByte(st);
    writeRecord(st, code("HNL"));
    writeRecord(st, code("EOD"));
}

}  // namespace ztk
