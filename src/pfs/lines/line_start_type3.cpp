// The line-start handler of TYPE3 and TYPE4 files: line bytes, double spacing, format blocks, indentation.
#include "pfs/lines/line_start.h"

#include <optional>

#include "io/output_writer.h"
#include "pfs/lines/line_bytes.h"
#include "pfs/lines/line_peek.h"
#include "pfs/lines/line_records.h"
#include "pfs/lines/line_start_steps.h"
#include "pfs/text/control_bytes.h"
#include "stream/records.h"

namespace ztk {
namespace {

using namespace lines;

// A format block is at most 255 bytes, and one more byte is read after it.
constexpr int BLOCK_ROOM = 257;
constexpr uint8_t FIRST_TEXT_BYTE = 0x04;  // below it a byte at a line start is a line byte

bool endsText(uint8_t byte) { return byte == END_OF_TEXT || byte == END_OF_TEXT_HARD; }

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

// The line byte at a passed line's end: noted for the next line, and made hard when the line
// byte in front of the line allowed the alignment test.
void notePassedLineEnd(DocumentState &st, uint8_t &boundary) {
    const uint8_t allowed = st.alignmentTestAllowed;
    noteAlignmentTest(st, boundary);
    if (allowed == 1) makeLineEndHard(boundary, false);
}

// passLine with the line left where it waits in the reader's window: the same effects as
// reading it ahead and giving it back, with only the start bytes of buffer given back in front.
// Entry: as startLineInPlace's (line_start_wrd_gerbil.cpp), and no format block opens in
// the start bytes or the line: the block's handler reads its bytes one at a time, and counts
// them for progress when they come from the input, not when they were given back.
// Return: true when it passed the line; false, with nothing changed, otherwise.
bool passLineInPlace(DocumentState &st, uint8_t *buffer, int start) {
    for (int i = 0; i < start; ++i)
        if (buffer[i] == FORMAT_BLOCK) return false;
    const InputWindow input = lineWindow(st);
    if (input.empty() || !examinationsQuiet(st)) return false;
    PeekedLine line;
    if (!peekLineAhead<HighBytes::Alone, TextLines::Type3>(st, input, 0, start, line)) return false;
    if (!giveBackStaysOnStack(st, input, line.ahead.held, start)) return false;

    takePeekedEffects<HighBytes::Alone>(st, input, 0, line);
    if (line.ahead.last >= 0)
        decideBoundaryInPlace(st, static_cast<std::size_t>(line.ahead.last - start), input,
                              [&st](uint8_t &boundary) { notePassedLineEnd(st, boundary); });
    giveBack(st, buffer, start);
    return true;
}

// Reads the line ahead from start and gives back everything it read, its line byte as
// notePassedLineEnd leaves it.
StatusCode passLine(DocumentState &st, uint8_t *buffer, int start) {
    if (passLineInPlace(st, buffer, start)) return ZTKF_OK;
    LineAhead ahead;
    const StatusCode read = readLineAhead<HighBytes::Alone, TextLines::Type3>(st, buffer, start, ahead);
    if (read != ZTKF_OK) return read;
    if (ahead.last >= 0) notePassedLineEnd(st, buffer[ahead.last]);
    giveBack(st, buffer, ahead.held);
    return ZTKF_OK;
}

// Whether a line of one character ended by lineByte carries the change of spacing.
bool carriesSpacingChange(const DocumentState &st, uint8_t lineByte) {
    return (lineByte == 0x02 || lineByte == 0x03) && st.spacingState == 1;
}

// A line of one character, buffer[0], ended by the line byte buffer[1].
LineStartAnswer oneCharacterLine(DocumentState &st, uint8_t *buffer) {
    const uint8_t lineByte = buffer[1];
    if (st.wideSpacing == 1) {
        // The filler line of double spacing; its line byte 0x00 or 0x01 ends the double spacing.
        if (lineByte == 0x00 || lineByte == 0x01) {
            st.wideSpacing = 0;
            st.lineEndRewriteAllowed = 1;
            if (StatusCode s = hardenPreviousLineEnd(st); s != ZTKF_OK) return s;
        }
        if (lineByte == 0x03) st.forceHardLineEnd = 1;
        return LineStartAnswer::callAgain();
    }
    if (carriesSpacingChange(st, lineByte)) {
        writeRecord(st, code("HNL"));
        writeSpacingRecord(st);
        st.spacingState = 2;
        st.alignmentTestAllowed = 0;
        clearIndentation(st);
        return LineStartAnswer::callAgain();
    }
    return endLineAtStart(st, buffer, buffer[1]);
}

// A paragraph indented as a temporary margin goes on; the rest of the line is read ahead.
StatusCode continueMarginParagraph(DocumentState &st, uint8_t *buffer) {
    if (StatusCode s = followMarginParagraph(st, buffer); s != ZTKF_OK) return s;
    return passLine(st, buffer, 0);
}

// The opening of the line after the boundary, from place held on: indented when it begins with
// two blanks. A missing byte, or a format block without room, counts as not blank.
NextLine probeNextLine(DocumentState &st, uint8_t *buffer, int &held) {
    const Step first = readStep<TextLines::Type3>(st, buffer, held);
    if (first.failed()) return NextLine::ReadFailed;
    if (first.ended() && first.held() == held && held < BUFFER_PLACES) {
        // The first byte is missing; the second is still asked for, and counted.
        uint8_t missing = 0;
        if (readCounted(st, &missing) < 0) return NextLine::ReadFailed;
        return NextLine::NotIndented;
    }
    if (first.ended()) {
        held = first.held();
        return NextLine::NotIndented;
    }
    const int p = first.place();
    held = p + 1;
    if (held >= BUFFER_PLACES) return NextLine::NotIndented;
    const int n = readCounted(st, buffer + held);
    if (n < 0) return NextLine::ReadFailed;
    if (n == 0) return NextLine::NotIndented;
    ++held;
    return buffer[p] == BLANK && buffer[p + 1] == BLANK ? NextLine::Indented : NextLine::NotIndented;
}

constexpr IndentedLineRules INDENTED_LINE_RULES{
    .lines = TextLines::Type3,
    .probeNextLine = probeNextLine,
    .centringLengthLimit = std::nullopt,
    .lineBytesTellParagraphEnds = true,
    .endOfTextMadeHard = false,
};

// A line that opens with two blanks, where they wait in the reader's window: both are taken as
// read, and the indentation is followed, or opens a paragraph. Entry: the window's first two
// bytes are blanks; it takes them.
[[gnu::always_inline]] inline LineStartAnswer takeOpeningBlanks(DocumentState &st, uint8_t *buffer) {
    const bool margin = st.indentOpen == 1 && st.indentAsMargin == 1;
    buffer[0] = buffer[1] = BLANK;
    consumeInput(st, 2);
    takenAsSingleReads(st);
    advanceProgressByBytes(st, 2);
    examineLineByte(st, BLANK);
    if (margin) return continueMarginParagraph(st, buffer);
    return openIndentedParagraph(st, buffer, INDENTED_LINE_RULES);
}

// The commonest line start, taken where the line waits in the input buffer: the same decisions
// and effects as startLineInPlace's plain line (peekPlainLine, takePlainLine), found with one
// scan from the line's first byte.
// Entry: a line start is due, the spacing records settled; it may follow a format block at the
// same line start. It takes only a line whose first byte is text (from 0x04 on, no 0x07) and
// second one from 0x14 on, neither ending the text and not both blanks, with no paragraph
// followed as a margin, which waits in the input buffer (nothing given back) up to a boundary
// within the read-ahead limit and with no other byte below 0x14 before it, while the
// examinations write nothing and the give-back would stay on the stack; nothing with the
// reference paths on. A line of one character that ends at once at its second byte is taken
// too, as startLineInPlace takes it (endLineAtStartInPlace), unless double spacing is on or its
// line byte 0x02 or 0x03 may carry a change of spacing.
// Return: Taken when it took the line, ended then the status of the line's end; otherwise, with
// nothing changed but the give-back settled, ByReading where startLineInPlace would go the
// reading way at once for its first byte (a format block or the text's end, mostly), Blanks
// where the line opens with two blanks in the input buffer (takeOpeningBlanks takes them),
// Other for the rest.
enum class CommonLine { Taken, ByReading, Blanks, Other };
[[gnu::always_inline]] inline CommonLine takeCommonLineInPlace(DocumentState &st, StatusCode &ended) {
    // A few bytes given back in front of the line go in front of the input first (lineWindow).
    const InputWindow input = lineWindow(st);
    if (input.size() <= 2) return CommonLine::ByReading;
    if (input.stacked) return CommonLine::Other;
    const uint8_t *bytes = input.bytes.data();
    // The opening bytes tell the other line starts (one character, two blanks, text ends) before
    // the scan.
    const uint8_t first = bytes[0], second = bytes[1];
    if (first < FIRST_TEXT_BYTE || first == FORMAT_BLOCK || endsText(first)) return CommonLine::ByReading;
    if (second < FIRST_NON_LINE_BYTE) {
        if (second == FORMAT_BLOCK || endsText(second) || !isLineBoundary(st, second)) return CommonLine::Other;
        if (st.wideSpacing == 1 || second == 0x02 || second == 0x03 || !stackHolds(st, 2)) return CommonLine::Other;
        // Read as two bytes of one each, and given back with the line byte as the line's end
        // leaves it.
        advanceProgressByBytes(st, 2);
        noteLineExamination(st, second);
        ended = endLineAtStartInPlace(st, 1, second);
        return CommonLine::Taken;
    }
    if (first == BLANK && second == BLANK) return CommonLine::Blanks;
    if (endsText(second)) return CommonLine::Other;
    if (st.indentOpen == 1 && st.indentAsMargin == 1) return CommonLine::Other;
    // The line's bytes from the second up to the first below 0x14: the examined one of the opening
    // two and those that startLineInPlace's read-ahead would take in a run (peekLineAhead).
    const std::size_t limit = std::min(static_cast<std::size_t>(READ_AHEAD_LIMIT) + 1, input.size() - 1);
    const std::size_t run =
        input.runFrom(1, limit, [](auto word) { return bytesBelow(word, FIRST_NON_LINE_BYTE); }) + 1;
    if (run == limit + 1) return CommonLine::Other;
    const uint8_t boundary = bytes[run];
    if (!isLineBoundary(st, boundary) || boundary == INNER_LINE_BYTE) return CommonLine::Other;
    if (!examinationsQuiet(st) || !stackHolds(st, static_cast<int>(run) + 1)) return CommonLine::Other;

    // The examinations of the second byte and of those up to the boundary leave the pending
    // spacing noted, and the value of the boundary.
    notePendingSpacing(st);
    advanceProgressByBytes(st, static_cast<int>(run) + 1);
    noteLineExamination(st, boundary);
    uint8_t end = boundary;
    notePassedLineEnd(st, end);
    replaceWaitingByte(st, run, end);
    ended = ZTKF_OK;
    return CommonLine::Taken;
}

// The line start by reading the line's first bytes, where startLineInPlace does not take it.
LineStartAnswer startLineByReading(DocumentState &st, uint8_t *buffer);

// The line start taken where the line waits in the reader's window: the same decisions and
// effects as startLineByReading reading its first two bytes, both characters, and then, for a
// line of one character that ends at once, endLineAtStart giving them back, for a line of a
// paragraph followed as a margin, followMarginParagraph giving them back, or, for a line that
// passes, passLine reading the line ahead and giving it all back; the bytes are left where they
// stand.
// A line of one character that is a line of its own, and two blanks in front of a line, are taken
// as read into buffer, and the reading way goes on with them there.
// Entry: a line start is due, the spacing records settled; nothing is taken with the reference
// paths on, while the overflow block serves the push-back, when one of the two bytes is a line
// byte, ends the text or opens a format block, when they lead to another case, or when
// peekPlainLine does not take the line. Return: the answer when it took the line start; otherwise,
// with nothing changed before it, what notTaken answers: startLineType3 calls the reading way
// there, as an answer that may be missing went through memory at every line start.
// Always inlined: a call of its own cost a frame more at every line.
template <typename Answer, typename NotTaken>
[[gnu::always_inline]] inline Answer startLineInWindow(DocumentState &st, uint8_t *buffer, const InputWindow input,
                                                       NotTaken notTaken) {
    if (input.size() <= 2) return notTaken();
    const uint8_t first = input.at(0), second = input.at(1);
    if (first < FIRST_TEXT_BYTE || first == FORMAT_BLOCK || endsText(first)) return notTaken();
    if (second == FORMAT_BLOCK || endsText(second)) return notTaken();
    if (isLineBoundary(st, second)) {
        if (!giveBackStaysOnStack(st, input, 2, 0)) return notTaken();
        // Read as two bytes of one each.
        advanceProgressByBytes(st, 2);
        noteLineExamination(st, second);
        if (st.wideSpacing != 1 && !carriesSpacingChange(st, second)) return endLineAtStartInPlace(st, 1, second);
        buffer[0] = first;
        buffer[1] = second;
        consumeInput(st, 2);
        takenAsSingleReads(st);
        return oneCharacterLine(st, buffer);
    }
    if (first == BLANK && second == BLANK) return takeOpeningBlanks(st, buffer);
    if (st.indentOpen == 1 && st.indentAsMargin == 1) {
        // A line of the paragraph followed as a margin without two blanks in front is passed where
        // it stands.
        if (!giveBackStaysOnStack(st, input, 2, 0)) return notTaken();
        advanceProgressByBytes(st, 2);
        examineLineByte(st, second);
        return passLine(st, buffer, 0);
    }
    PeekedLine line;
    if (!peekPlainLine<TextLines::Type3>(st, input, line)) return notTaken();
    takePlainLine(st, input, second, line, 2, [&st](uint8_t &boundary) { notePassedLineEnd(st, boundary); });
    return ZTKF_OK;
}

template <typename Answer, typename NotTaken>
[[gnu::always_inline]] inline Answer startLineInPlace(DocumentState &st, uint8_t *buffer, NotTaken notTaken) {
    // The window goes in by value: its parts then stay in registers through the steps.
    return startLineInWindow<Answer>(st, buffer, lineWindow(st), notTaken);
}

// startLineByReading's steps, inlined where a line is known to go the reading way (mostly one
// that opens with a format block): a frame of its own there cost every such line.
[[gnu::always_inline]] inline LineStartAnswer readLineStart(DocumentState &st, uint8_t *buffer) {
    // Format blocks in front of the line are handled at once.
    int n = readCounted(st, buffer);
    if (n < 0) return ZTKF_READ_FAILED;
    if (n == 0) return ZTKF_OK;
    while (buffer[0] == FORMAT_BLOCK) {
        if (StatusCode s = dispatchSpecialByte(st, buffer); s != ZTKF_OK) return s;
        // What follows is read as a line start from the beginning, so it is taken where it
        // waits when it can be: the commonest line with its one scan first (the block's handler
        // leaves the byte after it given back, and the look settles it in front of the input).
        StatusCode ended = ZTKF_OK;
        const CommonLine common = takeCommonLineInPlace(st, ended);
        if (common == CommonLine::Taken) return ended;
        if (common == CommonLine::Blanks) return takeOpeningBlanks(st, buffer);
        if (common == CommonLine::Other) {
            const std::optional<LineStartAnswer> done =
                startLineInPlace<std::optional<LineStartAnswer>>(st, buffer, [] { return std::nullopt; });
            if (done) return *done;
        }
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
    if (bothBlank(buffer)) return openIndentedParagraph(st, buffer, INDENTED_LINE_RULES);
    return passLine(st, buffer, 2);
}

// Out of line: its frame would otherwise be set up at every line start.
[[gnu::noinline]] LineStartAnswer startLineByReading(DocumentState &st, uint8_t *buffer) {
    return readLineStart(st, buffer);
}

}  // namespace

Step skipFormatBlocks(DocumentState &st, uint8_t *buffer, int p) {
    while (buffer[p] == FORMAT_BLOCK) {
        // Without room for a whole block the 0x07 is the last byte read; the main loop then hands
        // the block to its handler.
        if (BUFFER_PLACES - (p + 1) < BLOCK_ROOM) return Step::endsWith(p + 1);
        int place = p + 1;
        if (!readBlockByte(st, buffer, place)) return Step::endsWith(place);
        const int length = buffer[place++];
        for (int i = 2; i < length; ++i, ++place)
            if (!readBlockByte(st, buffer, place)) return Step::endsWith(place);
        if (!readBlockByte(st, buffer, place)) return Step::endsWith(place);
        p = place;
    }
    return Step::at(p);
}

LineStartAnswer startLineType3(DocumentState &st, uint8_t *buffer) {
    return startLineInPlace<LineStartAnswer>(st, buffer, [&] { return startLineByReading(st, buffer); });
}

namespace {

// A change of spacing written at the line start (spacingState 2) that the line's bytes did not
// keep is written back.
void closeSpacingChange(DocumentState &st) {
    if (st.spacingState == 2 && st.currentSpacing != st.lineSpacing) {
        writeSpacingRecord(st);
        st.spacingState = 0;
        st.spacingChangeDue = 0;
    }
}

// lineStartType3 for the lines that takeCommonLineInPlace does not take. Out of line: its frame
// would otherwise be set up at every line start.
// common: what takeCommonLineInPlace found, ByReading, Blanks or Other.
[[gnu::noinline]] StatusCode startOtherLineType3(DocumentState &st, uint8_t *buffer, CommonLine common) {
    const LineStartAnswer first =
        common == CommonLine::ByReading ? readLineStart(st, buffer)
        : common == CommonLine::Blanks
            ? takeOpeningBlanks(st, buffer)
            : startLineInPlace<LineStartAnswer>(st, buffer, [&] { return startLineByReading(st, buffer); });
    if (first.status != ZTKF_OK) return first.status;
    closeSpacingChange(st);
    if (first.again) {
        st.lineStartDue = 0;
        return startLineType3(st, buffer).status;
    }
    return ZTKF_OK;
}

}  // namespace

StatusCode lineStartType3(DocumentState &st, uint8_t *buffer) {
    if (st.spacingChangeDue == 1) {
        writeSpacingRecord(st);
        st.spacingState = 2;
        st.spacingChangeDue = 0;
    }
    st.lineStartDue = 0;
    StatusCode ended = ZTKF_OK;
    const CommonLine common = takeCommonLineInPlace(st, ended);
    if (common == CommonLine::Taken) {
        if (ended != ZTKF_OK) return ended;
        closeSpacingChange(st);
        return ZTKF_OK;
    }
    return startOtherLineType3(st, buffer, common);
}

}  // namespace ztk
