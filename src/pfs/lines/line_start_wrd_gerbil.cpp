// The line-start handlers of families 0 and 2: paragraph ends, alignment and indentation of a line.
#include "pfs/lines/line_start.h"

#include "pfs/lines/indentation.h"
#include "pfs/lines/line_bytes.h"
#include "pfs/lines/line_records.h"

namespace ztk {
namespace {

using namespace lines;

// Only a line shorter than the line width less this can be centred.
constexpr int CENTRING_LENGTH_LIMIT = 13;

// The two handlers differ in the byte they examine first and in the end-of-text byte of case D.
enum class Twin { Wrd, Gerbil };

void clearIndentation(DocumentState &st) {
    st.indentOpen = 0;
    st.indentAsTabs = 0;
    st.indentAsMargin = 0;
}

// Case A: the examined byte is a line boundary (a line of one character, or an empty line).
int16_t boundaryAtStart(DocumentState &st, uint8_t *buffer, uint8_t &examined) {
    if (examined != END_OF_TEXT) {
        noteAlignmentTest(st, examined);
        examined = static_cast<uint8_t>(examined | HARD_LINE_END);
    }
    clearIndentation(st);
    giveBack(st, buffer, 2);
    return hardenPreviousLineEnd(st);
}

// Case B: a paragraph indented as a temporary margin goes on; only a deeper indentation is told.
int16_t continueMarginParagraph(DocumentState &st, uint8_t *buffer) {
    if (!bothBlank(buffer)) {
        giveBack(st, buffer, 2);
        return ZTKF_OK;
    }
    st.alignmentTestAllowed = 0;
    st.lineIndent = wrap16(countLeadingSpaces(st, buffer + 1) + 2);
    if (st.lineIndent > st.previousIndent) return writeIndentation(st);
    return ZTKF_OK;
}

// Case C: an indented line opens a paragraph.
int16_t openIndentedParagraph(DocumentState &st, uint8_t *buffer) {
    if (StatusCode s = hardenPreviousLineEnd(st); s != ZTKF_OK) return s;
    st.lineIndent = wrap16(countLeadingSpaces(st, buffer + 1) + 2);
    st.previousIndent = st.lineIndent;

    // A byte above 0x7F and the byte after it are one character.
    int held = 0, last = -1, count = 0;
    ReadAheadRuns runs(HighBytes::WithPartner);
    for (int step = 0; step < READ_AHEAD_LIMIT; ++step) {
        // Characters up to 0x7F that end no line stand alone: a run of them is read at once.
        if (const int run = runs.next(st, buffer + held, READ_AHEAD_LIMIT - step); run > 0) {
            held += run;
            count += run;
            step += run - 1;
            continue;
        }
        const int n = readCounted(st, buffer + held);
        if (n < 0) return ZTKF_READ_FAILED;
        if (n == 0) break;
        const uint8_t byte = buffer[held++];
        if (examineLineByte(st, byte) == 0) {
            last = held - 1;
            break;
        }
        if (byte > LAST_PLAIN_BYTE) {
            const int m = readCounted(st, buffer + held);
            if (m < 0) return ZTKF_READ_FAILED;
            if (m == 0) break;
            ++held;
        }
        ++count;
    }

    if (last < 0) {
        // No line end within reach: a long line, announced as tabs, with no look at the next line.
        st.indentAsMargin = 0;
        st.indentAsTabs = 1;
        st.indentOpen = 1;
        giveBack(st, buffer, held);
        return writeIndentation(st);
    }

    const int16_t reach = wrap16(count + st.lineIndent);
    if (reach >= st.lineWidth && st.alignmentTestAllowed == 1)
        return writeFlushRightRecord(st, buffer, buffer + last);
    const int16_t half = wrap16(st.lineWidth / 2);
    const int16_t middle = wrap16(count / 2 + st.lineIndent);
    const int16_t offCentre = wrap16(middle - half);
    if (st.alignmentTestAllowed == 1 && offCentre >= -CENTRING_TOLERANCE && offCentre <= CENTRING_TOLERANCE &&
        count < wrap16(st.lineWidth - CENTRING_LENGTH_LIMIT)) {
        writeCentreRecord(st, buffer, buffer + last);
        st.alignmentTestAllowed = 1;
        return ZTKF_OK;
    }

    // The next line's opening decides the mode: indented too, a margin; otherwise tab steps.
    const int probed = readInput(st, buffer + held, 2);
    if (probed < 0) return ZTKF_READ_FAILED;
    advanceProgress(st, 2);
    const bool nextIndented = probed == 2 && bothBlank(buffer + held);
    held += probed;
    st.indentAsMargin = nextIndented ? 1 : 0;
    st.indentAsTabs = nextIndented ? 0 : 1;
    st.indentOpen = 1;

    const bool shortLine = reach < wrap16(st.lineWidth - SHORT_LINE_MARGIN);
    if (shortLine) {
        noteAlignmentTest(st, buffer[last]);
        buffer[last] = static_cast<uint8_t>(buffer[last] | HARD_LINE_END);
    }
    giveBack(st, buffer, held);
    if (StatusCode s = writeIndentation(st); s != ZTKF_OK) return s;
    // A short indented line is a paragraph of its own.
    if (shortLine) clearIndentation(st);
    return ZTKF_OK;
}

// Case D: any other line; a short one ends its paragraph.
int16_t plainLine(DocumentState &st, uint8_t *buffer, Twin twin) {
    int held = 2, last = -1;
    ReadAheadRuns runs(HighBytes::Alone);
    for (int step = 0; step < READ_AHEAD_LIMIT; ++step) {
        // A run of bytes that end no line is read at once.
        if (const int run = runs.next(st, buffer + held, READ_AHEAD_LIMIT - step); run > 0) {
            held += run;
            step += run - 1;
            continue;
        }
        const int n = readCounted(st, buffer + held);
        if (n < 0) return ZTKF_READ_FAILED;
        if (n == 0) break;
        if (examineLineByte(st, buffer[held++]) == 0) {
            last = held - 1;
            break;
        }
    }
    if (last >= 0 && last - 2 < wrap16(st.lineWidth - SHORT_LINE_MARGIN)) {
        uint8_t &boundary = buffer[last];
        noteAlignmentTest(st, boundary);
        // Family 2 turns an end of text 0x0E into 0x1E, which ends the text as well.
        if (twin == Twin::Gerbil || boundary != END_OF_TEXT)
            boundary = static_cast<uint8_t>(boundary | HARD_LINE_END);
    }
    giveBack(st, buffer, held);
    return ZTKF_OK;
}

int16_t startLine(DocumentState &st, uint8_t *buffer, Twin twin) {
    const int got = readInput(st, buffer, 2);
    if (got < 0) return ZTKF_READ_FAILED;
    advanceProgress(st, 2);
    if (got < 2) {
        giveBack(st, buffer, got);
        return ZTKF_OK;
    }
    uint8_t &examined = buffer[twin == Twin::Wrd ? 1 : 0];
    if (examineLineByte(st, examined) == 0) return boundaryAtStart(st, buffer, examined);
    if (st.indentOpen == 1 && st.indentAsMargin == 1) return continueMarginParagraph(st, buffer);
    if (bothBlank(buffer)) return openIndentedParagraph(st, buffer);
    return plainLine(st, buffer, twin);
}

}  // namespace

int16_t startLineWrd(DocumentState &st, uint8_t *buffer) { return startLine(st, buffer, Twin::Wrd); }

int16_t startLineGerbil(DocumentState &st, uint8_t *buffer) { return startLine(st, buffer, Twin::Gerbil); }

}  // namespace ztk
