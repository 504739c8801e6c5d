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

// Copies the plain characters that stand next, as the loop's turns would one at a time, and reads
// the byte after them when it stands in the reader's window.
// Entry: the loop's turn, before its read; nothing is copied or read at the end of the text, after
// a stop request, while the overflow block serves the push-back, when the window is empty or with
// the reference paths on. The run stops short of the byte that would fill the output buffer, and
// at the byte of a progress step. Return: how the run ended; the reader, the writer, lineColumn
// and the progress count stand where those turns would leave them. With ByteTaken the reader and
// the count stand as after the loop's read and count of that byte: a run short of its limit
// reaches no progress step before it, so no stop can have been asked for meanwhile.
PlainRun copyPlainRun(ConversionState &st, const ByteClassTable &classes, uint8_t *buffer) {
    if (st.endOfText == 1 || st.stopRequested == 1) return PlainRun::None;
    const InputWindow input = inputWindow(st);  // empty with the reference paths on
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
    buffer[0] = input.at(n);
    consumeInput(st, 1);
    takenAsSingleReads(st);
    advanceProgress(st, static_cast<int>(n) + 1);
    return PlainRun::ByteTaken;
}

// The dispatch of a special byte of class c: line ends and lead bytes, the commonest, go straight
// to the dispatch that dispatchSpecialByte would find for them (lead, the family's dispatchLead).
StatusCode dispatchByClass(ConversionState &st, ByteClass c, uint8_t *buffer, LeadDispatch lead) {
    switch (c) {
    case ByteClass::LineEnd:
        return dispatchLineEnd(st, buffer);
    case ByteClass::Lead:
        return lead(st, buffer);
    default:
        return dispatchSpecialByte(st, buffer);
    }
}

// The line-start step of GERBIL stays out of lineStartStep, which then calls each family's step
// without a frame of its own: it runs at every line. That of TYPE3 lives with its line start,
// which then takes the common line in one frame.
[[gnu::noinline]] StatusCode lineStartGerbil(ConversionState &st, uint8_t *buffer) {
    st.lineStartDue = 0;
    if (StatusCode s = startLineGerbil(st, buffer); s != ZTKF_OK) return s;
    if (st.spacingState == 1 && st.currentSpacing != st.lineSpacing) {
        writeSpacingRecord(st);
        st.spacingState = 0;
    }
    return ZTKF_OK;
}

}  // namespace

StatusCode lineStartStep(ConversionState &st) {
    uint8_t *buffer = st.workBuffer;
    switch (st.family) {
    case FAMILY_WRD:
        st.lineStartDue = 0;
        return startLineWrd(st, buffer);
    case FAMILY_TYPE3:
        return lineStartType3(st, buffer);
    case FAMILY_GERBIL:
        return lineStartGerbil(st, buffer);
    }
    return ZTKF_OK;
}

StatusCode runMainLoop(ConversionState &st) {
    uint8_t *buffer = st.workBuffer;
    const ByteClassTable &classes = byteClasses(st.family);
    const LeadDispatch lead = leadDispatchFor(st.family);
    for (;;) {
        const PlainRun run = copyPlainRun(st, classes, buffer);
        if (run == PlainRun::Copied) continue;
        if (run == PlainRun::None) {
            const int got = readInput(st, buffer, 1);
            // A failed read ends the text like its end, but the output then lacks the rest of it:
            // the failure is recorded, so the conversion cannot answer 0 for it.
            if (got < 0) recordStatus(st, ZTKF_READ_FAILED);
            if (got != 1 || st.endOfText == 1 || st.stopRequested == 1) return ZTKF_OK;
            advanceProgress(st, 1);
        }
        const uint8_t byte = buffer[0];
        const ByteClass c = classes[byte];
        if (isSpecial(c)) {
            if (StatusCode s = dispatchByClass(st, c, buffer, lead); s != ZTKF_OK) return s;
        } else {
            if (c == ByteClass::Point) checkDecimalTab(st);
            ++st.lineColumn;
            writeAll(st, &byte, 1);
            if (StatusCode s = writeStatus(st); s != ZTKF_OK) return s;
        }
        if (st.lineStartDue == 1) {
            if (StatusCode s = lineStartStep(st); s != ZTKF_OK) return s;
        }
    }
}

void finishDocument(ConversionState &st) {
    if (st.alignedLineOpen != 1) return;
    if (unwriteRecordIf(st, st.workBuffer, code("EOD")) != -1) return;
    unwriteByte(st);
    writeRecord(st, code("HNL"));
    writeRecord(st, code("EOD"));
}

}  // namespace ztk
