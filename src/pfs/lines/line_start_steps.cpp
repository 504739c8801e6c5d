// The steps of a line start that the handlers of every family take: read-ahead and decisions.
#include "pfs/lines/line_start_steps.h"

#include "pfs/lines/indentation.h"

namespace ztk::lines {

StatusCode endLineAtStart(DocumentState &st, uint8_t *buffer, uint8_t &boundary) {
    if (boundary != END_OF_TEXT) {
        noteAlignmentTest(st, boundary);
        makeLineEndHard(boundary, false);
    }
    clearIndentation(st);
    giveBack(st, buffer, 2);
    return hardenPreviousLineEnd(st);
}

StatusCode followMarginParagraph(DocumentState &st, uint8_t *buffer) {
    if (!bothBlank(buffer)) {
        giveBack(st, buffer, 2);
        return ZTKF_OK;
    }
    st.lineIndent = wrap16(countLeadingSpaces(st, buffer + 1) + 2);
    if (st.lineIndent > st.previousIndent) return writeIndentation(st);
    return ZTKF_OK;
}

StatusCode openIndentedParagraph(DocumentState &st, uint8_t *buffer, const IndentedLineRules &rules) {
    if (StatusCode s = hardenPreviousLineEnd(st); s != ZTKF_OK) return s;
    st.lineIndent = wrap16(countLeadingSpaces(st, buffer + 1) + 2);
    st.previousIndent = st.lineIndent;

    LineAhead ahead;
    const StatusCode read = rules.lines == TextLines::Type3
                                ? readLineAhead<HighBytes::WithPartner, TextLines::Type3>(st, buffer, 0, ahead)
                                : readLineAhead<HighBytes::WithPartner, TextLines::WrdGerbil>(st, buffer, 0, ahead);
    if (read != ZTKF_OK) return read;
    int held = ahead.held;
    const int last = ahead.last, count = ahead.count;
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
    const bool centrable = !rules.centringLengthLimit || count < wrap16(st.lineWidth - *rules.centringLengthLimit);
    if (st.alignmentTestAllowed == 1 && offCentre >= -CENTRING_TOLERANCE && offCentre <= CENTRING_TOLERANCE &&
        centrable) {
        // The line byte at its end tells whether the next line may be aligned (in WRD and GERBIL
        // files it always may).
        noteAlignmentTest(st, buffer[last]);
        return writeCentreRecord(st, buffer, buffer + last);
    }

    // The next line's opening decides the mode: indented too, a margin; otherwise tab steps.
    const NextLine next = rules.probeNextLine(st, buffer, held);
    if (next == NextLine::ReadFailed) return ZTKF_READ_FAILED;
    st.indentAsMargin = next == NextLine::Indented ? 1 : 0;
    st.indentAsTabs = next == NextLine::Indented ? 0 : 1;
    st.indentOpen = 1;

    // A short line ends its paragraph; in TYPE3 and TYPE4 files so does a line that its line byte
    // allowed to align.
    uint8_t &boundary = buffer[last];
    const bool endsParagraph = reach < wrap16(st.lineWidth - SHORT_LINE_MARGIN) ||
                               (rules.lineBytesTellParagraphEnds && st.alignmentTestAllowed == 1);
    if (endsParagraph) makeLineEndHard(boundary, rules.endOfTextMadeHard);
    giveBack(st, buffer, held);
    // Noted without the hard bit: the copy given back keeps it.
    if (endsParagraph || rules.lineBytesTellParagraphEnds)
        noteAlignmentTest(st, static_cast<uint8_t>(boundary & 0x0F));
    if (StatusCode s = writeIndentation(st); s != ZTKF_OK) return s;
    // A line that ends its paragraph is a paragraph of its own.
    if (endsParagraph) clearIndentation(st);
    return ZTKF_OK;
}

}  // namespace ztk::lines
