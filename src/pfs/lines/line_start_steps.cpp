// The steps of a line start that the handlers of every family take: read-ahead and decisions.
#include "pfs/lines/line_start_steps.h"

#include "pfs/lines/indentation.h"
#include "pfs/lines/line_peek.h"

namespace ztk::lines {

namespace {

// What a line that ends at once leaves, but for its give-back and the previous line end.
void endLineAtOnce(DocumentState &st, uint8_t &boundary) {
    if (boundary != END_OF_TEXT) {
        noteAlignmentTest(st, boundary);
        makeLineEndHard(boundary, false);
    }
    clearIndentation(st);
}

}  // namespace

StatusCode endLineAtStart(DocumentState &st, uint8_t *buffer, uint8_t &boundary) {
    endLineAtOnce(st, boundary);
    giveBack(st, buffer, 2);
    return hardenPreviousLineEnd(st);
}

StatusCode endLineAtStartInPlace(DocumentState &st, std::size_t at, uint8_t boundary) {
    endLineAtOnce(st, boundary);
    replaceWaitingByte(st, at, boundary);
    return hardenPreviousLineEnd(st);
}

namespace {

// The window as it stands after its first n bytes are consumed (n below its size).
[[gnu::always_inline]] inline InputWindow windowAfter(const InputWindow &input, std::size_t n) {
    return input.stacked ? InputWindow{input.bytes.first(input.size() - n), true}
                         : InputWindow{input.bytes.subspan(n), false};
}

// The blanks that open the window, counted a word at a time where it stands in memory order.
[[gnu::always_inline]] inline std::size_t blanksInFront(const InputWindow &input) {
    std::size_t blanks = 0;
    if (!input.stacked) {
        const uint8_t *const bytes = input.bytes.data();
        for (; blanks + sizeof(ByteWord) <= input.size(); blanks += sizeof(ByteWord))
            if (const ByteWord others = ~bytesEqual(loadWord(bytes + blanks), BLANK) & HIGH_BITS; others != 0)
                return blanks + unmarkedBefore(others);
    }
    while (blanks < input.size() && input.at(blanks) == BLANK) ++blanks;
    return blanks;
}

// The blanks of countLeadingSpaces from buffer[1] on, for a line that opens with two blanks,
// counted where they wait in the window input (lineWindow(st)).
// Entry: buffer[0] and buffer[1] hold the blanks; nothing is taken with the reference paths on,
// while the overflow block serves the push-back, or when the window does not show the first
// other byte after the blanks, or that byte opens a format block (its handler counts bytes for
// progress that come from the input, and not those given back), or its give-back would not stay
// on the stack. Return: the blanks taken, with that byte in buffer[1] and left where it waits,
// the reader as countLeadingSpaces leaves it; -1, with nothing changed, otherwise.
// Always inlined, as the window: through memory, the look at the line after it cost more.
[[gnu::always_inline]] inline int takeFollowingBlanks(DocumentState &st, const InputWindow &input, uint8_t *buffer) {
    const std::size_t blanks = blanksInFront(input);
    if (blanks == input.size() || input.at(blanks) == FORMAT_BLOCK || !stackHolds(st, input.stacked ? 0 : 1))
        return -1;
    consumeInput(st, blanks);
    buffer[1] = input.at(blanks);
    takenAsSingleReads(st);
    return static_cast<int>(blanks);
}

// The indentation of a line that opens with two blanks, buffer[0] and buffer[1], as
// countLeadingSpaces from buffer[1] on finds it, and the window that then waits: input
// (lineWindow(st)) after the blanks taken in it, or, when they could not be taken there,
// lineWindow(st) after the read.
[[gnu::always_inline]] inline int16_t takeIndentation(DocumentState &st, uint8_t *buffer, InputWindow &input) {
    if (const int blanks = takeFollowingBlanks(st, input, buffer); blanks >= 0) {
        input = windowAfter(input, static_cast<std::size_t>(blanks));
        return wrap16(blanks + 2);
    }
    const int16_t indent = wrap16(countLeadingSpaces(st, buffer + 1) + 2);
    input = lineWindow(st);
    return indent;
}

}  // namespace

StatusCode followMarginParagraph(DocumentState &st, uint8_t *buffer) {
    if (!bothBlank(buffer)) {
        giveBack(st, buffer, 2);
        return ZTKF_OK;
    }
    InputWindow input = lineWindow(st);
    st.lineIndent = takeIndentation(st, buffer, input);
    if (st.lineIndent > st.previousIndent) return writeIndentation(st);
    return ZTKF_OK;
}

namespace {

// How an indented line that opens a paragraph of count characters is aligned.
enum class Alignment { FlushRight, Centred, None };
Alignment alignmentOf(const DocumentState &st, const IndentedLineRules &rules, int count) {
    if (st.alignmentTestAllowed != 1) return Alignment::None;
    const int16_t reach = wrap16(count + st.lineIndent);
    if (reach >= st.lineWidth) return Alignment::FlushRight;
    const int16_t half = wrap16(st.lineWidth / 2);
    const int16_t middle = wrap16(count / 2 + st.lineIndent);
    const int16_t offCentre = wrap16(middle - half);
    const bool centrable = !rules.centringLengthLimit || count < wrap16(st.lineWidth - *rules.centringLengthLimit);
    if (offCentre >= -CENTRING_TOLERANCE && offCentre <= CENTRING_TOLERANCE && centrable) return Alignment::Centred;
    return Alignment::None;
}

// A short line ends its paragraph; in TYPE3 and TYPE4 files so does a line that its line byte
// allowed to align.
bool endsParagraph(const DocumentState &st, const IndentedLineRules &rules, int count) {
    return wrap16(count + st.lineIndent) < wrap16(st.lineWidth - SHORT_LINE_MARGIN) ||
           (rules.lineBytesTellParagraphEnds && st.alignmentTestAllowed == 1);
}

// The indentation of a line with no line end within reach: a long line, announced as tabs, with
// no look at the next line.
StatusCode announceLongLine(DocumentState &st) {
    st.indentAsMargin = 0;
    st.indentAsTabs = 1;
    st.indentOpen = 1;
    return writeIndentation(st);
}

// The mode the next line's opening decides, and the boundary made hard where the line ends its
// paragraph; whether it does.
bool markIndentedLine(DocumentState &st, const IndentedLineRules &rules, int count, bool nextIndented,
                      uint8_t &boundary) {
    st.indentAsMargin = nextIndented ? 1 : 0;
    st.indentAsTabs = nextIndented ? 0 : 1;
    st.indentOpen = 1;
    const bool ends = endsParagraph(st, rules, count);
    if (ends) makeLineEndHard(boundary, rules.endOfTextMadeHard);
    return ends;
}

// The indentation announced after the line was given back; a line that ends its paragraph is a
// paragraph of its own.
StatusCode announceIndentation(DocumentState &st, const IndentedLineRules &rules, bool ends, uint8_t boundary) {
    // Noted without the hard bit: the copy given back keeps it.
    if (ends || rules.lineBytesTellParagraphEnds) noteAlignmentTest(st, static_cast<uint8_t>(boundary & 0x0F));
    if (StatusCode s = writeIndentation(st); s != ZTKF_OK) return s;
    if (ends) clearIndentation(st);
    return ZTKF_OK;
}

template <TextLines Lines>
bool peekIndentedLine(const DocumentState &st, const InputWindow &input, PeekedLine &line) {
    return peekLineAhead<HighBytes::WithPartner, Lines>(st, input, 0, 0, line);
}

enum class InPlace { Done, Taken, NotTaken };
struct InPlaceAnswer {
    InPlace kind = InPlace::NotTaken;
    StatusCode status = ZTKF_OK;
};

// The read-ahead of an indented line and what follows it, on the line where it waits in the
// reader's window input (lineWindow(st) as the indentation's blanks leave it): the same effects
// as readLineAhead, the probe of the next line and the give-back of both, with the bytes left
// where they stand.
// Entry: the blanks in front of the line counted; nothing is done with the reference paths on,
// while the overflow block serves the push-back, when the line reaches past the window or meets
// a format block, or when an examination would write. Return: Done with the status when it
// handled the line; Taken, with the line read into buffer and ahead filled in as readLineAhead
// leaves them, when the centre record, the probe or the stack needs the reading way; NotTaken,
// with nothing changed, otherwise.
InPlaceAnswer indentedLineInPlace(DocumentState &st, const InputWindow &input, uint8_t *buffer,
                                  const IndentedLineRules &rules, LineAhead &ahead) {
    if (input.empty() || !examinationsQuiet(st)) return {};
    PeekedLine line;
    const bool peeked = rules.lines == TextLines::Type3 ? peekIndentedLine<TextLines::Type3>(st, input, line)
                                                        : peekIndentedLine<TextLines::WrdGerbil>(st, input, line);
    if (!peeked) return {};
    const LineAhead &a = line.ahead;
    const auto readIntoBuffer = [&] {
        takePeekedEffects<HighBytes::WithPartner>(st, input, 0, line);
        for (std::size_t k = 0; k < line.length; ++k) buffer[k] = input.at(k);
        consumeInput(st, line.length);
        ahead = a;
        return InPlaceAnswer{InPlace::Taken, ZTKF_OK};
    };
    // What the reading way would give back, and must all stay on the stack to be left in place:
    // the line, and after a line end the two bytes of the probe.
    const int given = a.last < 0 ? a.held : a.held + 2;
    if (!giveBackStaysOnStack(st, input, given, 0)) return readIntoBuffer();
    if (a.last < 0) {
        takePeekedEffects<HighBytes::WithPartner>(st, input, 0, line);
        return {InPlace::Done, announceLongLine(st)};
    }
    switch (alignmentOf(st, rules, a.count)) {
    case Alignment::FlushRight:
        // The line is given back as it was read, with its end made hard: it stays where it waits.
        takePeekedEffects<HighBytes::WithPartner>(st, input, 0, line);
        decideBoundaryInPlace(st, static_cast<std::size_t>(a.last), input,
                              [](uint8_t &boundary) { boundary = static_cast<uint8_t>(boundary | HARD_LINE_END); });
        return {InPlace::Done, openFlushRightLine(st)};
    case Alignment::Centred:
        // The centre record gives the line back with a byte more in front of its end, from buffer.
        return readIntoBuffer();
    case Alignment::None:
        break;
    }
    // The probe reads the two bytes after the line; in TYPE3 lines a format block there is read whole.
    const std::size_t probe = line.length;
    if (probe + 2 > input.size() || (rules.lines == TextLines::Type3 && input.at(probe) == FORMAT_BLOCK))
        return readIntoBuffer();

    // The line's bytes and the probe's two, counted in one go.
    takePeekedEffects<HighBytes::WithPartner>(st, input, 0, line, 2);
    const bool nextIndented = input.at(probe) == BLANK && input.at(probe + 1) == BLANK;
    const auto at = static_cast<std::size_t>(a.last);
    uint8_t boundary = input.at(at);
    const bool ends = markIndentedLine(st, rules, a.count, nextIndented, boundary);
    replaceWaitingByte(st, at, boundary);
    return {InPlace::Done, announceIndentation(st, rules, ends, boundary)};
}

}  // namespace

StatusCode openIndentedParagraph(DocumentState &st, uint8_t *buffer, const IndentedLineRules &rules) {
    if (StatusCode s = hardenPreviousLineEnd(st); s != ZTKF_OK) return s;
    InputWindow input = lineWindow(st);
    st.lineIndent = takeIndentation(st, buffer, input);
    st.previousIndent = st.lineIndent;

    LineAhead ahead;
    const InPlaceAnswer inPlace = indentedLineInPlace(st, input, buffer, rules, ahead);
    if (inPlace.kind == InPlace::Done) return inPlace.status;
    if (inPlace.kind == InPlace::NotTaken) {
        const StatusCode read = rules.lines == TextLines::Type3
                                    ? readLineAhead<HighBytes::WithPartner, TextLines::Type3>(st, buffer, 0, ahead)
                                    : readLineAhead<HighBytes::WithPartner, TextLines::WrdGerbil>(st, buffer, 0, ahead);
        if (read != ZTKF_OK) return read;
    }
    int held = ahead.held;
    const int last = ahead.last, count = ahead.count;
    if (last < 0) {
        giveBack(st, buffer, held);
        return announceLongLine(st);
    }
    switch (alignmentOf(st, rules, count)) {
    case Alignment::FlushRight:
        return writeFlushRightRecord(st, buffer, buffer + last);
    case Alignment::Centred:
        // The line byte at its end tells whether the next line may be aligned (in WRD and GERBIL
        // files it always may).
        noteAlignmentTest(st, buffer[last]);
        return writeCentreRecord(st, buffer, buffer + last);
    case Alignment::None:
        break;
    }

    // The next line's opening decides the mode: indented too, a margin; otherwise tab steps.
    const NextLine next = rules.probeNextLine(st, buffer, held);
    if (next == NextLine::ReadFailed) return ZTKF_READ_FAILED;
    const bool ends = markIndentedLine(st, rules, count, next == NextLine::Indented, buffer[last]);
    giveBack(st, buffer, held);
    return announceIndentation(st, rules, ends, buffer[last]);
}

}  // namespace ztk::lines
