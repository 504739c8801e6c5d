// The line-start handler of family 1: line bytes, double spacing, format blocks, indentation.
#include "pfs/lines/line_start.h"

#include <algorithm>

#include "io/output_writer.h"
#include "pfs/lines/indentation.h"
#include "pfs/lines/line_bytes.h"
#include "pfs/lines/line_records.h"
#include "pfs/text/control_bytes.h"
#include "stream/records.h"

namespace ztk {
namespace {

using namespace lines;

// A format block is at most 255 bytes, and one more byte is read after it.
constexpr int BLOCK_ROOM = 257;
constexpr int BUFFER_PLACES = static_cast<int>(WORK_BUFFER_SIZE);
// The first line byte 0x03 inside a line does not end it.
constexpr uint8_t INNER_LINE_BYTE = 0x03;
constexpr uint8_t FIRST_TEXT_BYTE = 0x04;  // below it a byte at a line start is a line byte

bool endsText(uint8_t byte) { return byte == END_OF_TEXT || byte == END_OF_TEXT_HARD; }

void clearIndentation(DocumentState &st) {
    st.indentOpen = 0;
    st.indentAsTabs = 0;
    st.indentAsMargin = 0;
}

// Reads one byte of a format block into place, without progress. False when the input has ended;
// a failed read is recorded and the block is read on.
bool readBlockByte(DocumentState &st, uint8_t *buffer, int place) {
    const int n = readInput(st, buffer + place, 1);
    if (n < 0) {
        recordStatus(st, ZTKF_READ_FAILED);
        buffer[place] = 0;
        return true;
    }
    return n == 1;
}

// The end-of-text byte at a line start is consumed here: no EOD record is written for it.
StatusCode endOfTextAtLineStart(DocumentState &st) {
    st.endOfText = 1;
    st.lineEndRewriteAllowed = 1;
    return hardenPreviousLineEnd(st);
}

// A read of a step failed (well below any readAheadEndsAt result).
constexpr int READ_FAILED_STEP = -0x10000;

// One step of a read-ahead: the byte at place held, then any format blocks it opens. The place of
// the byte to look at; readAheadEndsAt(n) when the read-ahead ends with n places held (the input
// ended, or workBuffer is full); READ_FAILED_STEP. Inline: the read-ahead loops run it for each
// byte that no run takes, and GCC otherwise leaves it out of line once the reads grow.
inline int readStep(DocumentState &st, uint8_t *buffer, int held) {
    if (held >= BUFFER_PLACES) return readAheadEndsAt(held);
    const int n = readCounted(st, buffer + held);
    if (n < 0) return READ_FAILED_STEP;
    if (n == 0) return readAheadEndsAt(held);
    // Mostly no block opens here.
    if (buffer[held] != FORMAT_BLOCK) return held;
    return skipFormatBlocks(st, buffer, held);
}

// The bytes a read-ahead at this step, with held places filled, may take in one run.
int aheadRoom(int step, int held) { return std::min(READ_AHEAD_LIMIT - step, BUFFER_PLACES - held); }

// The read-ahead of an unindented or continuing line: its end is made hard when the line byte in
// front of the line allowed the alignment test. Nothing is counted. Returns the places held from
// buffer[0], or READ_FAILED_STEP (a number, not a struct: one built on the stack and returned in
// registers is stored in parts and read back whole).
int readLineAhead(DocumentState &st, uint8_t *buffer, int start) {
    int held = start;
    bool threeSeen = false;
    ReadAheadRuns runs(HighBytes::Alone);
    for (int step = 0; step < READ_AHEAD_LIMIT; ++step) {
        // A run of bytes that end no line and open no block is read at once.
        if (const int run = runs.next(st, buffer + held, aheadRoom(step, held)); run > 0) {
            held += run;
            step += run - 1;
            continue;
        }
        const int p = readStep(st, buffer, held);
        if (p == READ_FAILED_STEP) return READ_FAILED_STEP;
        if (p < 0) return placesHeld(p);
        held = p + 1;
        const uint8_t byte = buffer[p];
        if (examineLineByte(st, byte) != 0) continue;
        // Compared as read: a hard 0x13 is not the inner line byte.
        if (byte == INNER_LINE_BYTE && !threeSeen) {
            threeSeen = true;
            continue;
        }
        const uint8_t allowed = st.alignmentTestAllowed;
        noteAlignmentTest(st, byte);
        if (allowed == 1 && byte != END_OF_TEXT) buffer[p] = static_cast<uint8_t>(byte | HARD_LINE_END);
        return held;
    }
    return held;
}

// Reads line R from start, gives back everything it read and returns.
int16_t passLine(DocumentState &st, uint8_t *buffer, int start) {
    const int held = readLineAhead(st, buffer, start);
    if (held == READ_FAILED_STEP) return ZTKF_READ_FAILED;
    giveBack(st, buffer, held);
    return ZTKF_OK;
}

// Step 5: a line of one character, buffer[0], ended by the line byte buffer[1].
int16_t oneCharacterLine(DocumentState &st, uint8_t *buffer) {
    const uint8_t lineByte = buffer[1];
    if (st.wideSpacing == 1) {
        // The filler line of double spacing; its line byte 0x00 or 0x01 ends the double spacing.
        if (lineByte == 0x00 || lineByte == 0x01) {
            st.wideSpacing = 0;
            st.lineEndRewriteAllowed = 1;
            if (StatusCode s = hardenPreviousLineEnd(st); s != ZTKF_OK) return s;
        }
        if (lineByte == 0x03) st.forceHardLineEnd = 1;
        return LINE_START_AGAIN;
    }
    if ((lineByte == 0x02 || lineByte == 0x03) && st.spacingState == 1) {
        // The line carries the change of spacing.
        writeRecord(st, code("HNL"));
        writeSpacingRecord(st);
        st.spacingState = 2;
        st.alignmentTestAllowed = 0;
        clearIndentation(st);
        return LINE_START_AGAIN;
    }
    if (lineByte != END_OF_TEXT) {
        noteAlignmentTest(st, lineByte);
        buffer[1] = static_cast<uint8_t>(lineByte | HARD_LINE_END);
    }
    clearIndentation(st);
    giveBack(st, buffer, 2);
    return hardenPreviousLineEnd(st);
}

// Case B: a paragraph indented as a temporary margin goes on.
int16_t continueMarginParagraph(DocumentState &st, uint8_t *buffer) {
    if (bothBlank(buffer)) {
        st.lineIndent = wrap16(countLeadingSpaces(st, buffer + 1) + 2);
        if (st.lineIndent > st.previousIndent) {
            if (StatusCode s = writeIndentation(st); s != ZTKF_OK) return s;
        }
    } else {
        giveBack(st, buffer, 2);
    }
    return passLine(st, buffer, 0);
}

// The opening of the line after the boundary at last: true when it begins with two blanks.
// A missing byte, or a format block without room, counts as not blank.
bool probeNextLine(DocumentState &st, uint8_t *buffer, int last, int &held, bool &failed) {
    held = last + 1;
    const int p = readStep(st, buffer, held);
    if (p == READ_FAILED_STEP) {
        failed = true;
        return false;
    }
    if (p == readAheadEndsAt(held) && held < BUFFER_PLACES) {
        // The first byte is missing; the second is still asked for, and counted.
        uint8_t missing = 0;
        if (readCounted(st, &missing) < 0) failed = true;
        return false;
    }
    if (p < 0) {
        held = placesHeld(p);
        return false;
    }
    held = p + 1;
    if (held >= BUFFER_PLACES) return false;
    const int n = readCounted(st, buffer + held);
    if (n < 0) {
        failed = true;
        return false;
    }
    if (n == 0) return false;
    ++held;
    return buffer[p] == BLANK && buffer[p + 1] == BLANK;
}

// Case C: an indented line opens a paragraph.
int16_t openIndentedParagraph(DocumentState &st, uint8_t *buffer) {
    if (StatusCode s = hardenPreviousLineEnd(st); s != ZTKF_OK) return s;
    st.lineIndent = wrap16(countLeadingSpaces(st, buffer + 1) + 2);
    st.previousIndent = st.lineIndent;

    int held = 0, last = -1, count = 0;
    bool threeSeen = false;
    ReadAheadRuns runs(HighBytes::WithPartner);
    for (int step = 0; step < READ_AHEAD_LIMIT; ++step) {
        // Characters up to 0x7F that end no line, open no block and stand alone: a run is read at once.
        if (const int run = runs.next(st, buffer + held, aheadRoom(step, held)); run > 0) {
            held += run;
            count += run;
            step += run - 1;
            continue;
        }
        const int p = readStep(st, buffer, held);
        if (p == READ_FAILED_STEP) return ZTKF_READ_FAILED;
        if (p < 0) {
            held = placesHeld(p);
            break;
        }
        held = p + 1;
        const uint8_t byte = buffer[p];
        if (examineLineByte(st, byte) == 0) {
            if (byte == INNER_LINE_BYTE && !threeSeen) {
                threeSeen = true;
                count -= 2;  // with the character counted below: one less in all
            } else {
                last = p;
                break;
            }
        }
        if (byte > LAST_PLAIN_BYTE) {
            // No room for its partner: the lead byte is the last one read, as at the limit.
            if (held >= BUFFER_PLACES) break;
            const int n = readCounted(st, buffer + held);
            if (n < 0) return ZTKF_READ_FAILED;
            if (n == 0) break;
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
    // No length limit for centring in this family.
    const int16_t half = wrap16(st.lineWidth / 2);
    const int16_t middle = wrap16(count / 2 + st.lineIndent);
    const int16_t offCentre = wrap16(middle - half);
    if (st.alignmentTestAllowed == 1 && offCentre >= -CENTRING_TOLERANCE && offCentre <= CENTRING_TOLERANCE) {
        noteAlignmentTest(st, buffer[last]);
        return writeCentreRecord(st, buffer, buffer + last);
    }

    bool failed = false;
    const bool nextIndented = probeNextLine(st, buffer, last, held, failed);
    if (failed) return ZTKF_READ_FAILED;
    st.indentAsMargin = nextIndented ? 1 : 0;
    st.indentAsTabs = nextIndented ? 0 : 1;
    st.indentOpen = 1;

    // A short line ends its paragraph; so does a line the line byte in front of it allowed to align.
    bool shortLine = false;
    uint8_t &boundary = buffer[last];
    if (reach < wrap16(st.lineWidth - SHORT_LINE_MARGIN)) {
        if (boundary != END_OF_TEXT) boundary = static_cast<uint8_t>(boundary | HARD_LINE_END);
        shortLine = true;
    }
    if (st.alignmentTestAllowed == 1) {
        if (boundary != END_OF_TEXT) boundary = static_cast<uint8_t>(boundary | HARD_LINE_END);
        shortLine = true;
    }
    giveBack(st, buffer, held);
    noteAlignmentTest(st, static_cast<uint8_t>(boundary & 0x0F));
    if (StatusCode s = writeIndentation(st); s != ZTKF_OK) return s;
    if (shortLine) clearIndentation(st);
    return ZTKF_OK;
}

}  // namespace

int skipFormatBlocks(DocumentState &st, uint8_t *buffer, int p) {
    while (buffer[p] == FORMAT_BLOCK) {
        // Without room for a whole block the 0x07 is the last byte read; the main loop then hands
        // the block to its handler.
        if (BUFFER_PLACES - (p + 1) < BLOCK_ROOM) return readAheadEndsAt(p + 1);
        int place = p + 1;
        if (!readBlockByte(st, buffer, place)) return readAheadEndsAt(place);
        const int length = buffer[place++];
        for (int i = 2; i < length; ++i, ++place)
            if (!readBlockByte(st, buffer, place)) return readAheadEndsAt(place);
        if (!readBlockByte(st, buffer, place)) return readAheadEndsAt(place);
        p = place;
    }
    return p;
}

int16_t startLineType3(DocumentState &st, uint8_t *buffer) {
    // Format blocks in front of the line are handled at once.
    int n = readCounted(st, buffer);
    if (n < 0) return ZTKF_READ_FAILED;
    if (n == 0) return ZTKF_OK;
    while (buffer[0] == FORMAT_BLOCK) {
        if (StatusCode s = dispatchSpecialByte(st, buffer); s != ZTKF_OK) return s;
        n = readCounted(st, buffer);
        if (n < 0) return ZTKF_READ_FAILED;
        if (n == 0) return ZTKF_OK;
    }
    if (endsText(buffer[0])) return endOfTextAtLineStart(st);

    if (buffer[0] < FIRST_TEXT_BYTE) {
        // A line byte here is dropped; the byte after it is not counted for progress.
        n = readInput(st, buffer, 1);
        if (n < 0) return ZTKF_READ_FAILED;
        if (n == 0) return ZTKF_OK;
        if (endsText(buffer[0])) return endOfTextAtLineStart(st);
    }

    n = readCounted(st, buffer + 1);
    if (n < 0) return ZTKF_READ_FAILED;
    if (n == 0) {
        giveBack(st, buffer, 1);
        return ZTKF_OK;
    }
    if (endsText(buffer[1])) {
        if (StatusCode s = endOfTextAtLineStart(st); s != ZTKF_OK) return s;
        // The one character of the last line is kept.
        if (buffer[0] >= BLANK && buffer[0] <= LAST_PLAIN_BYTE) {
            writeByte(st, buffer[0]);
            ++st.lineColumn;
        }
        return writeStatus(st);
    }

    if (examineLineByte(st, buffer[1]) == 0) return oneCharacterLine(st, buffer);
    if (st.indentOpen == 1 && st.indentAsMargin == 1) return continueMarginParagraph(st, buffer);
    if (bothBlank(buffer)) return openIndentedParagraph(st, buffer);
    return passLine(st, buffer, 2);
}

}  // namespace ztk
