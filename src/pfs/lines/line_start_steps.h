// The steps of a line start that the handlers of every family take, with what tells them apart.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "io/input_reader.h"
#include "pfs/document_state.h"
#include "pfs/lines/line_bytes.h"
#include "pfs/lines/line_records.h"
#include "pfs/lines/line_start.h"

namespace ztk::lines {

// The places of workBuffer a read-ahead may fill.
constexpr int BUFFER_PLACES = static_cast<int>(WORK_BUFFER_SIZE);
// How the lines of a family's text are read ahead. TYPE3 and TYPE4 lines may hold format blocks,
// which are read whole and count for nothing, and the first line byte 0x03 inside a line does not
// end it.
enum class TextLines { WrdGerbil, Type3 };
constexpr uint8_t INNER_LINE_BYTE = 0x03;
// Without format blocks a line of READ_AHEAD_LIMIT characters, all with partners, fits in
// workBuffer behind the two bytes of the line start: only blocks can fill it.
static_assert(2 + 2 * READ_AHEAD_LIMIT <= BUFFER_PLACES);

// One step of a read-ahead: the byte at place held, then, in TYPE3 lines, any format blocks it
// opens. The place of the byte to look at; the end of the read-ahead with the places held (the
// input ended, or blocks filled workBuffer); or a failed read. Inline: the read-ahead loop runs
// it for each byte that no run takes, and GCC otherwise leaves it out of line once the reads grow.
template <TextLines Lines>
inline Step readStep(DocumentState &st, uint8_t *buffer, int held) {
    constexpr bool blocks = Lines == TextLines::Type3;
    if (blocks && held >= BUFFER_PLACES) return Step::endsWith(held);
    const int n = readCounted(st, buffer + held);
    if (n < 0) return Step::readFailed();
    if (n == 0) return Step::endsWith(held);
    // Mostly no block opens here.
    if (!blocks || buffer[held] != FORMAT_BLOCK) return Step::at(held);
    return skipFormatBlocks(st, buffer, held);
}

// The bytes a read-ahead at this step, with held places filled, may take in one run.
template <TextLines Lines>
int aheadRoom(int step, int held) {
    if constexpr (Lines == TextLines::Type3) return std::min(READ_AHEAD_LIMIT - step, BUFFER_PLACES - held);
    return READ_AHEAD_LIMIT - step;
}

// What the read-ahead of a line leaves.
struct LineAhead {
    int held = 0;   // the places of the buffer, from buffer[0], that hold bytes read
    int last = -1;  // the place of the line's boundary byte; -1 when none was reached
    int count = 0;  // the characters in front of the boundary
};

// Reads the line that comes next into buffer from place start on, up to and including its
// boundary byte, in at most READ_AHEAD_LIMIT steps; every byte read advances progress by one.
// With HighBytes::WithPartner a byte above 0x7F and the byte after it are one character. In TYPE3
// lines format blocks count for nothing, and the first line byte 0x03 lowers the count by one.
// When the limit, the end of the input or the end of workBuffer comes first, ahead.last is -1.
// Both choices are template arguments and the routine is always inlined: every caller fixes
// them, and out of line, with its result passed through memory, it costs a typical WRD document
// about 3 % more instructions.
template <HighBytes High, TextLines Lines>
[[gnu::always_inline]] inline StatusCode readLineAhead(DocumentState &st, uint8_t *buffer, int start,
                                                       LineAhead &ahead) {
    int held = start, count = 0;
    bool threeSeen = false;
    ReadAheadRuns runs(High);
    for (int step = 0; step < READ_AHEAD_LIMIT; ++step) {
        // A run of bytes that end no line, open no block and (with partners) stand alone is read
        // at once.
        if (const int run = runs.next(st, buffer + held, aheadRoom<Lines>(step, held)); run > 0) {
            held += run;
            count += run;
            step += run - 1;
            continue;
        }
        const Step next = readStep<Lines>(st, buffer, held);
        if (next.failed()) return ZTKF_READ_FAILED;
        if (next.ended()) {
            held = next.held();
            break;
        }
        const int p = next.place();
        held = p + 1;
        const uint8_t byte = buffer[p];
        if (examineLineByte(st, byte) == 0) {
            // Compared as read: a hard 0x13 is not the inner line byte.
            if (Lines == TextLines::Type3 && byte == INNER_LINE_BYTE && !threeSeen) {
                threeSeen = true;
                count -= 2;  // with the character counted below: one less in all
            } else {
                ahead = {held, p, count};
                return ZTKF_OK;
            }
        }
        if (High == HighBytes::WithPartner && byte > LAST_PLAIN_BYTE) {
            // No room for its partner: the lead byte is the last one read, as at the limit.
            if (Lines == TextLines::Type3 && held >= BUFFER_PLACES) break;
            const int n = readCounted(st, buffer + held);
            if (n < 0) return ZTKF_READ_FAILED;
            if (n == 0) break;
            ++held;
        }
        ++count;
    }
    ahead = {held, -1, count};
    return ZTKF_OK;
}

// The indented paragraph that was being followed is over.
inline void clearIndentation(DocumentState &st) {
    st.indentOpen = 0;
    st.indentAsTabs = 0;
    st.indentAsMargin = 0;
}

// Makes the line end at boundary hard. The end of text takes the bit only with endOfTextToo: as
// 0x1E it ends the text all the same, but the byte given back is another.
inline void makeLineEndHard(uint8_t &boundary, bool endOfTextToo) {
    if (endOfTextToo || boundary != END_OF_TEXT) boundary = static_cast<uint8_t>(boundary | HARD_LINE_END);
}

// The line that starts ends at once, at boundary (one of buffer[0] and buffer[1]): a line of one
// character, or an empty one. Both its end and the one before it are hard, and the indented
// paragraph is over; buffer[0] and buffer[1] are given back.
StatusCode endLineAtStart(DocumentState &st, uint8_t *buffer, uint8_t &boundary);
// endLineAtStart with the line's two bytes left where they wait in the reader's window, the
// boundary, of value boundary, at its place at. Entry: their give-back would stay on the stack,
// and no format block opens in them. The value, not the window, is passed: a window passed by
// reference is kept in memory by every line start that calls this.
StatusCode endLineAtStartInPlace(DocumentState &st, std::size_t at, uint8_t boundary);

// A paragraph indented as a temporary margin goes on. When the line opens with two blanks
// (buffer[0] and buffer[1]) they are consumed, and only a deeper indentation is announced;
// otherwise buffer[0] and buffer[1] are given back.
StatusCode followMarginParagraph(DocumentState &st, uint8_t *buffer);

// The opening of the next line, as the probe after an indented line finds it.
enum class NextLine { Indented, NotIndented, ReadFailed };

// Where the families part ways on an indented line that opens a paragraph.
struct IndentedLineRules {
    // How the line is read ahead.
    TextLines lines;
    // Reads the opening of the next line into buffer from place held on (the place after the
    // boundary byte) and moves held past what it read.
    NextLine (*probeNextLine)(DocumentState &st, uint8_t *buffer, int &held);
    // Only a line shorter than the line width less this can be centred; without it, any line.
    // In WRD and GERBIL files, where any line may be aligned, the limit keeps a nearly full
    // indented line from being taken for a centred one; TYPE3 and TYPE4 files have none, as there
    // the line byte in front of a line says whether it may be aligned at all.
    std::optional<int> centringLengthLimit;
    // TYPE3 and TYPE4 files: the line byte at a line's end tells whether the next line may be
    // aligned and whether its end is hard, so the boundary byte is always noted for the next line,
    // and a line that its own line byte allowed to align ends its paragraph. In WRD and GERBIL
    // files only a short line ends its paragraph.
    bool lineBytesTellParagraphEnds;
    // Whether an end of text at a short line's boundary takes the hard bit (WRD and GERBIL files
    // give it back as 0x1E, TYPE3 and TYPE4 files as 0x0E; the text ends at either).
    bool endOfTextMadeHard;
};

// An indented line (buffer[0] and buffer[1] are blanks) opens a paragraph. It is set flush
// right, centred, or its indentation is announced as a temporary margin (the next line is
// indented too) or as tab steps (it is not); a short line is a paragraph of its own. The bytes
// read are given back, but for the blanks that open the line.
StatusCode openIndentedParagraph(DocumentState &st, uint8_t *buffer, const IndentedLineRules &rules);

}  // namespace ztk::lines
