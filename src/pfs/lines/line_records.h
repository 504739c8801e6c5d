// Routines shared by the line-start handlers: line bytes, spacing, SNL to HNL, CTX, AFR, DTB.
#pragma once

#include <cstdint>
#include <cstring>

#include "io/output_writer.h"
#include "pfs/bytes.h"
#include "pfs/document_state.h"

namespace ztk {

namespace lines {
// A reduced line byte v (its low four bits) that ends the line: the four line-end bytes are
// compared at once, as the bytes of a word (a byte of it is zero exactly where one equals v).
inline bool endsLine(const DocumentState &st, uint8_t v) {
    static_assert(sizeof st.lineEndBytes == sizeof(uint32_t));
    uint32_t ends;
    std::memcpy(&ends, st.lineEndBytes.data(), sizeof ends);
    const uint32_t differ = ends ^ (0x01010101u * v);
    return ((differ - 0x01010101u) & ~differ & 0x80808080u) != 0 || v == END_OF_TEXT;
}
inline bool isDigit(int byte) { return byte >= '0' && byte <= '9'; }
// Whether the column reached (left margin and line column) stands on a decimal stop: the look at
// the tab table of checkDecimalTab and examinationsWriteNothing, out of line, as their rare case.
bool columnOnDecimalStop(const DocumentState &st);
}  // namespace lines
// What examineLineByte answers for b, without its effects: whether b is a line boundary. Inline:
// every line start asks it, and the look at a line for the byte that ends it.
inline bool isLineBoundary(const DocumentState &st, uint8_t b) {
    return b < FIRST_NON_LINE_BYTE && lines::endsLine(st, static_cast<uint8_t>(b & 0x0F));
}
// What every examination leaves beside the byte's value: a pending change of spacing noted. That
// of a byte from 0x14 on leaves nothing else.
inline void notePendingSpacing(DocumentState &st) {
    if (st.lineSpacing != st.currentSpacing && st.spacingState == 0) st.spacingState = 1;
}
// examineLineByte without its check of a number at the output's end (checkDecimalTab), for
// examinations under examinationsWriteNothing: true for a line boundary. Always inlined, as the
// examinations below: every line start makes some, and a call cost the line start the window it
// holds in registers.
[[gnu::always_inline]] inline bool noteLineExamination(DocumentState &st, uint8_t b) {
    // Only bytes below 0x14 are reduced: TYPE3's hard 0x10-0x13 stay line bytes, while the
    // hard 0x1C and 0x1D of the other families are no boundary here. Every value that sets the
    // spacing or ends a line is below 0x14, so the other bytes only leave their value.
    if (b >= FIRST_NON_LINE_BYTE) {
        st.lineByte = b;
        notePendingSpacing(st);
        return false;
    }
    const auto v = static_cast<uint8_t>(b & 0x0F);
    if (st.family == FAMILY_TYPE3) {
        if (v <= 0x03) st.lineSpacing = static_cast<int16_t>(2 + (v & 0x02));  // 0x00-0x01 single, 0x02-0x03 double
    } else if (st.family == FAMILY_GERBIL) {
        if (v == 0x0C) st.lineSpacing = 2;
        if (v == 0x0D) st.lineSpacing = 4;
    }
    st.lineByte = v;
    notePendingSpacing(st);
    return lines::endsLine(st, v);
}
StatusCode checkDecimalTab(DocumentState &st);
// Notes line byte b as noteLineExamination does; a byte that ends no line then has a number the
// output ends with checked against a decimal stop. Answers 0 for a line boundary, -1 otherwise.
[[gnu::always_inline]] inline int examineLineByte(DocumentState &st, uint8_t b) {
    if (noteLineExamination(st, b)) return 0;
    // Mostly the output ends with no digit, and the check is over before it begins (it always
    // looks with the reference paths on).
    const int last = peekLastByte(st);
    if (last < 0 || lines::isDigit(last) || st.hooks.referencePaths) checkDecimalTab(st);
    return -1;
}
// Whether examinations of line bytes would write nothing now: the output's last byte stands in
// the current buffer and ends no number on a decimal stop. Then an examination only notes the
// byte's value and the spacing, and those of a run of bytes from 0x14 on come to that of its last.
[[gnu::always_inline]] inline bool examinationsWriteNothing(const DocumentState &st) {
    const int last = peekLastByte(st);
    return last >= 0 && (!lines::isDigit(last) || !lines::columnOnDecimalStop(st));
}
// How a read-ahead takes a byte above 0x7F: as a character of its own, or with the byte after it.
enum class HighBytes { Alone, WithPartner };
// Reads ahead in one go the bytes that come next and can end no line (0x14 and above; with
// partners, only up to 0x7F), at most max of them, into place: the same as reading each with
// readCounted and passing it to examineLineByte.
// Entry: a read-ahead of a line start about to read its next byte; it takes nothing while the
// overflow block serves the push-back, when the output's last byte is not in the current buffer
// or is a digit on a decimal stop, or with the reference paths on. Return: how many it took, the
// reader, the progress count and lineByte where those reads leave them; 0 when the next byte is
// to be read on its own. stoppedAtByte tells whether the run ended at a byte it does not take.
int readAheadRun(DocumentState &st, uint8_t *place, int max, HighBytes high, bool &stoppedAtByte);
// readAheadRun for a read-ahead loop that reads the next byte on its own whenever it answers 0:
// after a run that ended at a byte it does not take, the next answer is 0 without a look.
class ReadAheadRuns {
public:
    explicit ReadAheadRuns(HighBytes high) : high_(high) {}
    int next(DocumentState &st, uint8_t *place, int max) {
        if (atUntakenByte_) {
            atUntakenByte_ = false;
            return 0;
        }
        return readAheadRun(st, place, max, high_, atUntakenByte_);
    }

private:
    HighBytes high_;
    bool atUntakenByte_ = false;
};
// Notes whether a line that line byte b ended allows the next one the test for centred or flush
// right: in TYPE3 bit 0 of the byte allows it (only 0x00 and 0x02 forbid, compared as given); the
// other families always allow it.
[[gnu::always_inline]] inline void noteAlignmentTest(DocumentState &st, uint8_t b) {
    st.alignmentTestAllowed = (st.family == FAMILY_TYPE3 && (b | 0x02) == 0x02) ? 0 : 1;  // 0x00 or 0x02
}
void writeSpacingRecord(DocumentState &st);
StatusCode hardenPreviousLineEnd(DocumentState &st);
// buffer[0] holds a blank just read; consumes the blanks, gives back the first non-blank (which
// buffer[0] then holds); returns the blanks counted minus one. Blanks that wait in the reader's
// window are counted where they stand, and the first non-blank is left there when that is the
// same to the reader as its read and give-back.
int countLeadingSpaces(DocumentState &st, uint8_t *buffer);
StatusCode writeCentreRecord(DocumentState &st, uint8_t *first, uint8_t *last);
StatusCode writeFlushRightRecord(DocumentState &st, uint8_t *first, uint8_t *last);
// writeFlushRightRecord but for the line it gives back: the AFR record and the aligned line open.
StatusCode openFlushRightLine(DocumentState &st);

}  // namespace ztk
