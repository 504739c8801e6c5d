// Control-byte dispatch: the control table, the line-end, end-of-text and page-mark handlers.
#include "pfs/text/control_bytes.h"

#include <array>
#include <cstring>
#include <span>

#include "io/input_reader.h"
#include "io/output_writer.h"
#include "pfs/text/attributes.h"
#include "pfs/text/commands.h"
#include "pfs/text/format_blocks.h"
#include "pfs/text/text_writes.h"
#include "stream/records.h"
#include "pfs/bytes.h"

namespace ztk {
namespace {


struct ControlEntry {
    uint8_t key;
    CodeId code;  // 0: the handler writes its own letters
    ControlHandler handler;
    int16_t family;
    int16_t minimumRelease;
};

// key   code          handler            family         minimumRelease
constexpr ControlEntry controlTable[] = {
    {0x1D, code("HNL"), lineEndHandler,     FAMILY_WRD,    0},
    {0x0D, code("SNL"), lineEndHandler,     FAMILY_WRD,    0},
    {0x1C, code("HNL"), lineEndHandler,     FAMILY_GERBIL, 0},
    {0x0C, code("SNL"), lineEndHandler,     FAMILY_GERBIL, 0},
    {0x1D, code("HNL"), lineEndHandler,     FAMILY_GERBIL, 0},
    {0x0D, code("SNL"), lineEndHandler,     FAMILY_GERBIL, 0},
    {0x10, code("HNL"), lineEndHandler,     FAMILY_TYPE3,  0},
    {0x12, code("HNL"), lineEndHandler,     FAMILY_TYPE3,  0},
    {0x11, code("HNL"), lineEndHandler,     FAMILY_TYPE3,  0},
    {0x13, code("HNL"), lineEndHandler,     FAMILY_TYPE3,  0},
    {0x00, code("SNL"), lineEndHandler,     FAMILY_TYPE3,  0},
    {0x02, code("SNL"), lineEndHandler,     FAMILY_TYPE3,  0},
    {0x01, code("SNL"), lineEndHandler,     FAMILY_TYPE3,  0},
    {0x03, code("SNL"), lineEndHandler,     FAMILY_TYPE3,  0},
    {0x0C, code("SOD"), skipByteHandler,    FAMILY_WRD,    0},
    {0x0C, code("SOD"), skipByteHandler,    FAMILY_TYPE3,  0},
    {0x0E, code("EOD"), endOfTextHandler,   FAMILY_WRD,    0},
    {0x0E, code("EOD"), endOfTextHandler,   FAMILY_GERBIL, 0},
    {0x0E, code("EOD"), endOfTextHandler,   FAMILY_TYPE3,  0},
    {0x1E, code("EOD"), endOfTextHandler,   FAMILY_WRD,    0},
    {0x1E, code("EOD"), endOfTextHandler,   FAMILY_GERBIL, 0},
    {0x1E, code("EOD"), endOfTextHandler,   FAMILY_TYPE3,  0},
    {0xFF, code("ECT"), noAction,           FAMILY_WRD,    0},
    {0xFF, code("ECT"), noAction,           FAMILY_GERBIL, 0},
    {0xFF, code("ECT"), noAction,           FAMILY_TYPE3,  0},
    {0x07, 0,           formatBlockHandler, FAMILY_TYPE3,  1},
};
static_assert(sizeof controlTable / sizeof controlTable[0] == 26);

}  // namespace

// Compared at run time: not every build folds the comparison of the handlers' addresses.
bool controlRowsAgreeWithByteTables() {
    for (const ControlEntry &row : controlTable) {
        const ByteClass c = byteClasses(static_cast<DocFamily>(row.family))[row.key];
        const bool agrees = row.handler == lineEndHandler       ? c == ByteClass::LineEnd
                            : row.handler == endOfTextHandler   ? c == ByteClass::TextEnd
                            : row.handler == skipByteHandler    ? c == ByteClass::PageStart
                            : row.handler == formatBlockHandler ? c == ByteClass::Block
                                                                : c == ByteClass::CentreEnd;
        if (!agrees) return false;
    }
    for (const DocFamily family : {FAMILY_WRD, FAMILY_TYPE3, FAMILY_GERBIL})
        for (int key = 0; key < 256; ++key) {
            const ByteClass c = byteClasses(family)[static_cast<std::size_t>(key)];
            if (c != ByteClass::LineEnd && c != ByteClass::TextEnd) continue;
            bool found = false;
            for (const ControlEntry &row : controlTable) found = found || (row.family == family && row.key == key);
            if (!found) return false;
        }
    return true;
}

namespace {

// Where the search of each family and key starts: the table's first row of them, NO_ROW for none.
// Every line end is dispatched, so the rows in front of it are not looked at one by one.
constexpr int FAMILY_COUNT = 3;
constexpr std::size_t CONTROL_ROWS = sizeof controlTable / sizeof controlTable[0];
constexpr uint8_t NO_ROW = 0xFF;
static_assert(CONTROL_ROWS < NO_ROW);
constexpr auto firstControlRow = [] {
    std::array<std::array<uint8_t, 256>, FAMILY_COUNT> first{};
    for (auto &keys : first) keys.fill(NO_ROW);
    for (std::size_t i = CONTROL_ROWS; i-- > 0;) {
        const ControlEntry &row = controlTable[i];
        // A row of another family would never be found through this table.
        if (row.family >= 0 && row.family < FAMILY_COUNT)
            first[static_cast<std::size_t>(row.family)][row.key] = static_cast<uint8_t>(i);
    }
    return first;
}();

const ControlEntry *findControlRow(const DocumentState &st, uint8_t key) {
    std::size_t start = 0;
    if (st.family >= 0 && st.family < FAMILY_COUNT) {
        start = firstControlRow[static_cast<std::size_t>(st.family)][key];
        if (start == NO_ROW) return nullptr;
    }
    for (std::size_t i = start; i < CONTROL_ROWS; ++i) {
        const ControlEntry &row = controlTable[i];
        if (row.key == key && row.family == st.family && row.minimumRelease <= st.laterRelease) return &row;
    }
    return nullptr;
}

using text::put;
using text::putByte;
using text::putLetters;

// dropBlankBeforeRecord on the current buffer, where mostly all six bytes stand.
// Entry: ESC GS and the three letters written; nothing is done when the six bytes are not all in
// the current buffer, or with the reference paths on. Return: true, with the blank taken out if it
// stood there, the writer as the take-back and write-back leave it; false with nothing done.
bool dropBlankInPlace(DocumentState &st) {
    if (st.hooks.referencePaths) return false;
    const std::span<uint8_t> held = currentBufferBytes(st);
    if (held.size() < 6) return false;
    uint8_t *before = held.data() + held.size() - 6;
    if (*before == BLANK) {
        std::memmove(before, before + 1, 5);
        dropLastBytes(st, 1);
    }
    return true;
}

// Removes the one blank that stands in front of the line-end record just started (ESC GS and
// three letters); a second blank before it stays.
void dropBlankBeforeRecord(DocumentState &st) {
    if (dropBlankInPlace(st)) return;
    uint8_t record[5];
    int taken = 0;
    while (taken < 5) {
        const int byte = unwriteByte(st);
        if (byte < 0) break;
        record[taken++] = static_cast<uint8_t>(byte);
    }
    if (taken == 5) {
        const int before = unwriteByte(st);
        if (before >= 0 && before != BLANK) putByte(st, static_cast<uint8_t>(before));
    }
    for (int i = taken - 1; i >= 0; --i) putByte(st, record[i]);
}

// Whether the line end of key in the family takes the one blank in front of its record away.
constexpr bool dropsBlank(int family, uint8_t key) {
    return (family == FAMILY_WRD || family == FAMILY_TYPE3) && (key & HARD_LINE_END) != 0;
}

// What a line end of key in the family leaves besides its bytes: the spacing asked for, the
// indent closed, the line count, and the next line due. hardLetters tells whether the dispatched
// code is HNL, forced whether forceHardLineEnd is 1, which this clears.
inline void noteLineEnd(DocumentState &st, int family, uint8_t key, bool hardLetters, bool forced) {
    // Keys 2 and 3 of TYPE3 (soft or hard) ask for double spacing unless a change is already pending.
    if (family == FAMILY_TYPE3 && (key & 0x0F) > 1 && st.spacingState == 0) {
        st.lineSpacing = 4;
        st.spacingChangeDue = 1;
    }
    if (forced || ((family == FAMILY_WRD || family == FAMILY_TYPE3) && hardLetters)) {
        st.indentOpen = 0;
        st.indentAsMargin = 0;
    }
    if (forced) st.forceHardLineEnd = 0;
    ++st.pageLine;
    st.lineStartDue = 1;
    st.alignedLineOpen = 0;
    st.lineColumn = 0;
}

// The line ends of each family are dispatched in place without a look at the rows: for every
// byte of the class LineEnd the row findControlRow answers, whatever the release (laterRelease is
// 0 or 1), is lineEndHandler's, with the letters HNL for a hard key and SNL otherwise.
constexpr bool lineEndRowsFollowTheKey() {
    for (const DocFamily family : {FAMILY_WRD, FAMILY_TYPE3, FAMILY_GERBIL})
        for (std::size_t key = 0; key < 256; ++key) {
            if (byteClasses(family)[key] != ByteClass::LineEnd) continue;
            const uint8_t i = firstControlRow[static_cast<std::size_t>(family)][key];
            if (i == NO_ROW) return false;
            const ControlEntry &row = controlTable[i];
            const CodeId letters = (key & HARD_LINE_END) != 0 ? code("HNL") : code("SNL");
            if (row.handler != lineEndHandler || row.minimumRelease > 0 || row.code != letters) return false;
        }
    return true;
}
static_assert(lineEndRowsFollowTheKey());

// The dispatch of a line end with its record put together and written in one store, as the
// dispatcher and lineEndHandler write it piece by piece (the blank in front taken away, the
// letters made HNL when a hard end is forced, the RS unless the record is closed).
// Entry: key is a byte of the family's class LineEnd, hard whether it is a hard one;
// nothing is done when a page ends with this line, when the output's last byte is not in the
// current buffer or the record would fill it, or with the reference paths on. Return: true, the
// output and the state where the dispatch leaves them; false with nothing changed.
template <DocFamily family, bool hard>
bool endLineInPlace(DocumentState &st, uint8_t key) {
    if (st.hooks.referencePaths || st.pageLine >= st.linesPerPage) return false;
    // The writer is looked at once: with the last byte in the current buffer and room for a whole
    // record after it, the record has room after a blank taken away too.
    const std::span<uint8_t> held = currentBufferBytes(st);
    if (held.empty() || held.size() + RECORD_BYTES >= st.bufferEnd) return false;
    // Read before the store of the record, which for the compiler may change them.
    const bool forced = st.forceHardLineEnd == 1;
    const bool closed = st.recordClosed != 0;
    uint8_t *end = held.data() + held.size();
    if (dropsBlank(family, key & (hard ? 0xFF : 0)) && end[-1] == BLANK) {
        ++st.bytesTakenBack;
        --end;
    }
    constexpr ByteWord HARD_RECORD = recordWord(code("HNL")), SOFT_RECORD = recordWord(code("SNL"));
    storeWord(end, hard || forced ? HARD_RECORD : SOFT_RECORD);
    // The writer's counts told from where the record ends, in one width for both.
    end += RECORD_START_BYTES + !closed;
    const auto position = static_cast<std::size_t>(end - held.data());
    st.bytesWritten += static_cast<uint32_t>(position - held.size());
    st.writePosition = position;
    st.dispatchedCode = hard ? code("HNL") : code("SNL");
    st.commandText[0] = key;
    noteLineEnd(st, family, key, hard, forced);
    st.recordClosed = 0;
    return true;
}

// The end of a dispatched byte's record: the RS unless its handler closed the record, then the
// one look at the writes of a dispatched byte (a failed one ends the conversion here).
StatusCode closeDispatchedRecord(DocumentState &st) {
    if (st.recordClosed == 0) putByte(st, RS);
    st.recordClosed = 0;
    return writeStatus(st);
}

// The format block of TYPE3 has one row, formatBlockHandler's, which writes its own letters.
constexpr std::size_t FORMAT_BLOCK_ROW = firstControlRow[FAMILY_TYPE3][FORMAT_BLOCK];
constexpr bool formatBlockHasOneRow() {
    if (FORMAT_BLOCK_ROW == NO_ROW) return false;
    const ControlEntry &row = controlTable[FORMAT_BLOCK_ROW];
    if (row.handler != formatBlockHandler || row.code != 0) return false;
    for (std::size_t i = FORMAT_BLOCK_ROW + 1; i < CONTROL_ROWS; ++i)
        if (controlTable[i].key == FORMAT_BLOCK && controlTable[i].family == FAMILY_TYPE3) return false;
    return true;
}
static_assert(formatBlockHasOneRow());

// dispatchSpecialByte for the format block of a TYPE3 document whose release has its row: the
// record start, the handler called directly, the record closed.
StatusCode dispatchFormatBlock(DocumentState &st, uint8_t *buffer) {
    writeAllOf(st, atPlace(ESC, 0) | atPlace(GS, 1), 2);
    st.dispatchedCode = 0;
    st.commandText[0] = FORMAT_BLOCK;
    if (StatusCode s = formatBlockHandler(st, st.commandText.data(), buffer); s != ZTKF_OK) return s;
    return closeDispatchedRecord(st);
}

}  // namespace

StatusCode dispatchSpecialByte(DocumentState &st, uint8_t *buffer) {
    const uint8_t b = buffer[0];
    if (b == FORMAT_BLOCK && st.family == FAMILY_TYPE3 &&
        controlTable[FORMAT_BLOCK_ROW].minimumRelease <= st.laterRelease)
        return dispatchFormatBlock(st, buffer);
    if (b == ASTERISK) return collectCommand(st, buffer);
    if (b == CENTRE_END) {
        // Peek at the next byte without counting it; at the end of the input there is none.
        const int n = readInput(st, buffer + 1, 1);
        if (n < 0) return ZTKF_READ_FAILED;
        if (n == 1) {
            pushBack(st, buffer[1]);
            if (buffer[1] >= HIGH_BIT) {
                st.commandText[0] = b;
                return attributeHandler(st, st.commandText.data(), buffer);
            }
        }
    } else if (b >= HIGH_BIT) {
        return dispatchLead(st, buffer);
    }

    static constexpr uint8_t recordStart[2] = {ESC, GS};
    put(st, recordStart, 2);
    if (const ControlEntry *row = findControlRow(st, b)) {
        if (row->code != 0) putLetters(st, row->code);
        st.dispatchedCode = row->code;
        st.commandText[0] = b;
        if (StatusCode s = row->handler(st, st.commandText.data(), buffer); s != ZTKF_OK) return s;
    } else {
        uint8_t hex[5] = {'H', 'E', 'X', 0, 0};
        formatHexByte(b, hex + 3);
        put(st, hex, 5);
    }
    return closeDispatchedRecord(st);
}

namespace {

// dispatchLead stands for the dispatcher's own choice of the attribute handler: a byte from
// HIGH_BIT on but the centre end.
constexpr bool leadBytesAreHighBytes() {
    for (const ByteClassTable *t : {&byte_tables::wrdBytes, &byte_tables::type3Bytes, &byte_tables::gerbilBytes})
        for (int b = 0; b < 256; ++b)
            if (((*t)[static_cast<std::size_t>(b)] == ByteClass::Lead) != (b >= HIGH_BIT && b != CENTRE_END)) return false;
    return true;
}
static_assert(leadBytesAreHighBytes());

}  // namespace

StatusCode dispatchLead(DocumentState &st, uint8_t *buffer) {
    st.commandText[0] = buffer[0];
    return attributeHandler(st, st.commandText.data(), buffer);
}

namespace {

// dispatchLineEnd for a document of the family.
template <DocFamily family>
StatusCode dispatchLineEndOf(DocumentState &st, uint8_t *buffer) {
    const uint8_t key = buffer[0];
    if ((key & HARD_LINE_END) != 0 ? endLineInPlace<family, true>(st, key) : endLineInPlace<family, false>(st, key))
        return writeStatus(st);
    return dispatchSpecialByte(st, buffer);
}

}  // namespace

LineEndDispatch lineEndDispatchFor(DocFamily family) {
    switch (family) {
    case FAMILY_WRD:
        return dispatchLineEndOf<FAMILY_WRD>;
    case FAMILY_TYPE3:
        return dispatchLineEndOf<FAMILY_TYPE3>;
    case FAMILY_GERBIL:
        return dispatchLineEndOf<FAMILY_GERBIL>;
    }
    return dispatchSpecialByte;
}

StatusCode dispatchLineEnd(DocumentState &st, uint8_t *buffer) { return lineEndDispatchFor(st.family)(st, buffer); }

StatusCode lineEndHandler(DocumentState &st, uint8_t *commandText, uint8_t *) {
    const uint8_t key = commandText[0];
    if (dropsBlank(st.family, key)) dropBlankBeforeRecord(st);
    const bool forced = st.forceHardLineEnd == 1;
    if (forced) {
        for (int i = 0; i < 3; ++i) unwriteByte(st);
        putLetters(st, code("HNL"));
    }
    if (st.pageLine >= st.linesPerPage) {
        if (st.recordClosed == 0) putByte(st, RS);
        st.recordClosed = 0;
        static constexpr uint8_t recordStart[2] = {ESC, GS};
        put(st, recordStart, 2);
        putLetters(st, code("SNP"));
        st.pageLine = 0;
    }
    noteLineEnd(st, st.family, key, st.dispatchedCode == code("HNL"), forced);
    return ZTKF_OK;
}

StatusCode endOfTextHandler(DocumentState &st, uint8_t *, uint8_t *) {
    st.endOfText = 1;
    return ZTKF_OK;
}

StatusCode skipByteHandler(DocumentState &st, uint8_t *, uint8_t *buffer) {
    // The byte after a page mark carries nothing we use; it is not counted as progress.
    return readInput(st, buffer + 1, 1) < 0 ? ZTKF_READ_FAILED : ZTKF_OK;
}

StatusCode noAction(DocumentState &, uint8_t *, uint8_t *) { return ZTKF_OK; }

}  // namespace ztk
