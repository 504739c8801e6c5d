// The line-start handlers of WRD and GERBIL files: paragraph ends, alignment and indentation of a line.
#include "pfs/lines/line_start.h"

#include "pfs/lines/line_bytes.h"
#include "pfs/lines/line_peek.h"
#include "pfs/lines/line_records.h"
#include "pfs/lines/line_start_steps.h"

namespace ztk {
namespace {

using namespace lines;

// The two handlers differ in the byte they examine first (the second of the line for WRD, the
// first for GERBIL), and in whether an unindented short line's end of text takes the hard bit.
enum class Twin { Wrd, Gerbil };

// The two bytes after the boundary of an indented line, read in one go.
NextLine probeNextLine(DocumentState &st, uint8_t *buffer, int &held) {
    const int probed = readInput(st, buffer + held, 2);
    if (probed < 0) return NextLine::ReadFailed;
    advanceProgress(st, 2);
    const bool indented = probed == 2 && bothBlank(buffer + held);
    held += probed;
    return indented ? NextLine::Indented : NextLine::NotIndented;
}

// Only a line shorter than the line width less this can be centred.
constexpr int CENTRING_LENGTH_LIMIT = 13;

constexpr IndentedLineRules INDENTED_LINE_RULES{
    .lines = TextLines::WrdGerbil,
    .probeNextLine = probeNextLine,
    .centringLengthLimit = CENTRING_LENGTH_LIMIT,
    .lineBytesTellParagraphEnds = false,
    .endOfTextMadeHard = true,
};

// A plain line that reached its boundary: a short one ends its paragraph, with the boundary
// noted for the alignment test and made hard.
void endShortLine(DocumentState &st, const LineAhead &ahead, uint8_t &boundary, Twin twin) {
    if (ahead.count >= wrap16(st.lineWidth - SHORT_LINE_MARGIN)) return;
    noteAlignmentTest(st, boundary);
    // GERBIL turns an end of text 0x0E into 0x1E, which ends the text as well.
    makeLineEndHard(boundary, twin == Twin::Gerbil);
}

// A line that neither ends at once nor opens with two blanks; a short one ends its paragraph.
StatusCode plainLine(DocumentState &st, uint8_t *buffer, Twin twin) {
    LineAhead ahead;
    const StatusCode read = readLineAhead<HighBytes::Alone, TextLines::WrdGerbil>(st, buffer, 2, ahead);
    if (read != ZTKF_OK) return read;
    if (ahead.last >= 0) endShortLine(st, ahead, buffer[ahead.last], twin);
    giveBack(st, buffer, ahead.held);
    return ZTKF_OK;
}

// The line start by reading the line's first bytes, where startLineInPlace does not take it.
// Out of line: its frame would otherwise be set up at every line start.
[[gnu::noinline]] StatusCode startLineByReading(DocumentState &st, uint8_t *buffer, Twin twin) {
    const int got = readInput(st, buffer, 2);
    if (got < 0) return ZTKF_READ_FAILED;
    advanceProgress(st, 2);
    if (got < 2) {
        giveBack(st, buffer, got);
        return ZTKF_OK;
    }
    // A line boundary here: for WRD a line of one character, buffer[0]; for GERBIL an empty line.
    uint8_t &examined = buffer[twin == Twin::Wrd ? 1 : 0];
    if (examineLineByte(st, examined) == 0) return endLineAtStart(st, buffer, examined);
    if (st.indentOpen == 1 && st.indentAsMargin == 1) {
        // The next indented line that opens a paragraph is then not taken for centred or flush
        // right, until a line end allows that again.
        if (bothBlank(buffer)) st.alignmentTestAllowed = 0;
        return followMarginParagraph(st, buffer);
    }
    if (bothBlank(buffer)) return openIndentedParagraph(st, buffer, INDENTED_LINE_RULES);
    return plainLine(st, buffer, twin);
}

// The line start taken where the line waits in the reader's window: the same decisions and
// effects as startLineByReading reading the line's first two bytes and then, for a line that ends at once,
// endLineAtStart giving them back, for a line of a paragraph followed as a margin,
// followMarginParagraph giving them back, or, for a plain line, plainLine reading the line ahead
// and giving it all back; the bytes are left where they stand. Two blanks in front of a line are
// taken as read into buffer, and the indentation is followed or opens a paragraph from there.
// Entry: a line start is due; nothing is taken with the reference paths on (the window is empty),
// while the overflow block serves the push-back, when the two bytes lead to another case, or when
// peekPlainLine does not take a plain line. Return: the status when it took the line start, with
// the progress count, the examinations' values and the boundary made hard as there; otherwise,
// with nothing changed before it, that of startLineByReading. It calls the reading way itself:
// an answer that may be missing went through memory at every line start.
// Out of line: startLine takes the most common line itself, without a frame.
template <Twin twin>
[[gnu::noinline]] StatusCode startLineInPlace(DocumentState &st, uint8_t *buffer) {
    const InputWindow input = lineWindow(st);
    if (input.size() <= 2) return startLineByReading(st, buffer, twin);
    constexpr std::size_t examinedAt = twin == Twin::Wrd ? 1 : 0;
    const uint8_t examined = input.at(examinedAt);
    if (isLineBoundary(st, examined)) {
        if (!giveBackStaysOnStack(st, input, 2, 0)) return startLineByReading(st, buffer, twin);
        advanceProgress(st, 2);
        noteLineExamination(st, examined);
        return endLineAtStartInPlace(st, examinedAt, examined);
    }
    const bool margin = st.indentOpen == 1 && st.indentAsMargin == 1;
    if (input.at(0) == BLANK && input.at(1) == BLANK) {
        // Both blanks are taken as read: the indentation is followed, or opens a paragraph.
        buffer[0] = buffer[1] = BLANK;
        consumeInput(st, 2);
        advanceProgress(st, 2);
        examineLineByte(st, examined);
        if (!margin) return openIndentedParagraph(st, buffer, INDENTED_LINE_RULES);
        st.alignmentTestAllowed = 0;
        return followMarginParagraph(st, buffer);
    }
    if (margin) {
        // A line of the paragraph followed as a margin without two blanks in front is left in place.
        if (!giveBackStaysOnStack(st, input, 2, 0)) return startLineByReading(st, buffer, twin);
        advanceProgress(st, 2);
        examineLineByte(st, examined);
        return ZTKF_OK;
    }
    PeekedLine line;
    if (!peekPlainLine<TextLines::WrdGerbil>(st, input, line)) return startLineByReading(st, buffer, twin);
    takePlainLine(st, input, examined, line, 2,
                  [&](uint8_t &boundary) { endShortLine(st, line.ahead, boundary, twin); });
    return ZTKF_OK;
}

// The plain line of startLineInPlace where the window stands in the input buffer and the line is
// one run up to its boundary (or to the read-ahead's limit), as most lines are: the same effects,
// with the window's bytes looked at in memory order without a test of the stack.
// Entry: input is lineWindow(st); nothing is taken when it is on the stack, in the cases that
// startLineInPlace takes otherwise, or where another byte below 0x14 ends the first run. Return:
// true when it took the line start, as startLineInPlace would; false with nothing changed.
// Always inlined into startLine, which leaves the other cases to startLineInPlace out of line:
// the common line then carries neither their frame nor the window through memory.
template <Twin twin>
[[gnu::always_inline]] inline bool takeRunLineInBuffer(DocumentState &st, const InputWindow &window) {
    if (window.stacked || window.size() <= 2) return false;
    const InputWindow input{window.bytes, false};
    const uint8_t examined = input.at(twin == Twin::Wrd ? 1 : 0);
    if (isLineBoundary(st, examined) || (input.at(0) == BLANK && input.at(1) == BLANK) ||
        (st.indentOpen == 1 && st.indentAsMargin == 1))
        return false;
    PeekedLine line;
    if (!examinationsQuiet(st) || lookAtLineRun<TextLines::WrdGerbil>(st, input, 2, 2, line) != RunLook::Line ||
        !giveBackStaysOnStack(st, input, line.ahead.held, 0))
        return false;
    takePlainLine(st, input, examined, line, 2,
                  [&](uint8_t &boundary) { endShortLine(st, line.ahead, boundary, twin); });
    return true;
}

// One for each twin, so that the place of the examined byte is known where it is read: the line
// start in a window of any kind, out of line as the case left over by startLineInBuffer.
template <Twin twin>
[[gnu::noinline]] StatusCode startLineInWindow(DocumentState &st, uint8_t *buffer) {
    if (takeRunLineInBuffer<twin>(st, lineWindow(st))) return ZTKF_OK;
    return startLineInPlace<twin>(st, buffer);
}

// What the main loop's GERBIL line start adds after the line start: a change of spacing noted
// during it is recorded. Out of line, as the rare case.
[[gnu::noinline]] StatusCode recordSpacingChange(DocumentState &st) {
    writeSpacingRecord(st);
    st.spacingState = 0;
    return ZTKF_OK;
}

// How a line start ends for its caller: startLineWrd and startLineGerbil as they are, the main
// loop's GERBIL line start with a change of spacing recorded after them.
enum class Finish { Plain, SpacingRecord };

template <Finish finish>
[[gnu::always_inline]] inline StatusCode finished(DocumentState &st) {
    if constexpr (finish == Finish::SpacingRecord)
        if (st.spacingState == 1 && st.currentSpacing != st.lineSpacing) return recordSpacingChange(st);
    return ZTKF_OK;
}

// The step that a line start ends with, then finish's addition. Out of line where that adds
// something: startLineInBuffer then calls every step in its last place and needs no frame.
template <Finish finish, auto step, typename... Args>
[[gnu::noinline]] StatusCode stepThenFinish(DocumentState &st, Args... args) {
    if (StatusCode s = step(st, args...); s != ZTKF_OK) return s;
    return finished<finish>(st);
}
template <Finish finish, auto step, typename... Args>
[[gnu::always_inline]] inline StatusCode finishWith(DocumentState &st, Args... args) {
    if constexpr (finish == Finish::Plain)
        return step(st, args...);
    else
        return stepThenFinish<finish, step>(st, args...);
}

// openIndentedParagraph with these files' rules.
StatusCode openParagraph(DocumentState &st, uint8_t *buffer) {
    return openIndentedParagraph(st, buffer, INDENTED_LINE_RULES);
}

// Whether n bytes more counted stay short of the next progress step, where advanceProgress and
// advanceProgressByBytes only add them up.
[[gnu::always_inline]] inline bool shortOfStep(const DocumentState &st, int n) {
    return st.byteAccumulator + static_cast<uint32_t>(n) < st.bytesPerStep;
}
// n bytes counted where shortOfStep(st, n).
[[gnu::always_inline]] inline void addShortOfStep(DocumentState &st, int n) {
    st.byteAccumulator += static_cast<uint32_t>(n);
}

// The line start of startLineInWindow where nothing given back waits, the line stands in the input
// buffer and its bytes stay short of the next progress step, for the commonest lines: one that
// ends at once (endLineAtStartInPlace), one that opens with two blanks (taken as read, the
// indentation followed or opening a paragraph), one of a paragraph followed as a margin without
// them (left in place) and a plain line of one run (takeRunLineInBuffer); the same decisions and
// effects as there. The examinations must write nothing (the output's last byte stands in the
// current buffer and is no digit), but for the line that ends at once, which checks no number.
// Entry: a line start is due. Return: its status, then finish's; every other case goes to
// startLineInWindow with nothing changed. It calls nothing but in its last place: every line
// start comes here, and a call on the way cost them all a frame.
template <Twin twin, Finish finish>
[[gnu::always_inline]] inline StatusCode startLineInBuffer(DocumentState &st, uint8_t *buffer) {
    const auto elsewhere = [&] {
        if constexpr (finish == Finish::Plain)
            return startLineInWindow<twin>(st, buffer);
        else
            return stepThenFinish<finish, startLineInWindow<twin>>(st, buffer);
    };
    if (st.pushBackDepth != 0) return elsewhere();
    const InputWindow input = inputWindow(st);
    if (input.size() <= 2) return elsewhere();
    constexpr std::size_t examinedAt = twin == Twin::Wrd ? 1 : 0;
    const uint8_t examined = input.at(examinedAt);
    if (isLineBoundary(st, examined)) {
        if (!stackHolds(st, 2) || !shortOfStep(st, 2)) return elsewhere();
        addShortOfStep(st, 2);
        noteLineExamination(st, examined);
        return finishWith<finish, endLineAtStartInPlace>(st, examinedAt, examined);
    }
    const int last = peekLastByte(st);
    if (last < 0 || lines::isDigit(last)) return elsewhere();
    const bool margin = st.indentOpen == 1 && st.indentAsMargin == 1;
    if (input.at(0) == BLANK && input.at(1) == BLANK) {
        if (!shortOfStep(st, 2)) return elsewhere();
        buffer[0] = buffer[1] = BLANK;
        consumeInput(st, 2);
        addShortOfStep(st, 2);
        noteLineExamination(st, examined);
        if (!margin) return finishWith<finish, openParagraph>(st, buffer);
        st.alignmentTestAllowed = 0;
        return finishWith<finish, followMarginParagraph>(st, buffer);
    }
    if (margin) {
        if (!stackHolds(st, 2) || !shortOfStep(st, 2)) return elsewhere();
        addShortOfStep(st, 2);
        noteLineExamination(st, examined);
        return finished<finish>(st);
    }
    PeekedLine line;
    if (lookAtLineRun<TextLines::WrdGerbil>(st, input, 2, 2, line) != RunLook::Line ||
        !stackHolds(st, line.ahead.held) || !shortOfStep(st, 2 + static_cast<int>(line.length)))
        return elsewhere();
    takePlainLine(st, input, examined, line, 2,
                  [&](uint8_t &boundary) { endShortLine(st, line.ahead, boundary, twin); });
    return finished<finish>(st);
}

}  // namespace

StatusCode startLineWrd(DocumentState &st, uint8_t *buffer) {
    return startLineInBuffer<Twin::Wrd, Finish::Plain>(st, buffer);
}

StatusCode startLineGerbil(DocumentState &st, uint8_t *buffer) {
    return startLineInBuffer<Twin::Gerbil, Finish::Plain>(st, buffer);
}

StatusCode lineStartWrd(DocumentState &st, uint8_t *buffer) {
    st.lineStartDue = 0;
    return startLineInBuffer<Twin::Wrd, Finish::Plain>(st, buffer);
}

StatusCode lineStartGerbil(DocumentState &st, uint8_t *buffer) {
    st.lineStartDue = 0;
    return startLineInBuffer<Twin::Gerbil, Finish::SpacingRecord>(st, buffer);
}

LineStartDispatch lineStartDispatchFor(DocFamily family) {
    switch (family) {
    case FAMILY_TYPE3:
        return lineStartType3;
    case FAMILY_GERBIL:
        return lineStartGerbil;
    case FAMILY_WRD:
        break;
    }
    return lineStartWrd;
}

}  // namespace ztk
