// In-text format blocks of TYPE4 files: spacing, margins and tab stops, and the NTB record.
#include "pfs/text/format_blocks.h"

#include <algorithm>

#include "io/input_reader.h"
#include "io/local_heap.h"
#include "io/output_writer.h"
#include "pfs/header/tab_sets.h"
#include "stream/records.h"

namespace ztk {
namespace {

constexpr int SPACING_BLOCK = 0, RULER_BLOCK = 1;
// Bytes of a block before its rest: 07, L, kind and the values of the kind.
constexpr int SPACING_HEAD = 5, RULER_HEAD = 7, OTHER_HEAD = 3;
// A soft line end of TYPE3 directly after a block belongs to the block.
constexpr int LAST_SOFT_LINE_END = 0x03;

// A stop list: a 200-byte block closed by 0xFF, so 199 columns at most.
constexpr std::size_t STOP_LIST_BLOCK = 200;
constexpr int STOP_LIST_ROOM = 199;
constexpr uint8_t STOP_LIST_END = 0xFF;
// The merge leaves tabGaps room for the right-margin entry.
constexpr int MERGED_STOP_ROOM = static_cast<int>(TAB_ENTRIES) - 1;

// Reads and drops count bytes; a count of 0 or less drops nothing.
void skipRest(DocumentState &st, int count) {
    for (int i = 0; i < count; ++i) readByte(st);
}

// The byte after a spacing or ruler block: a soft line end goes with the block, any other byte
// back to the input. At the end of the input there is nothing to give back.
void takeByteAfterBlock(DocumentState &st) {
    const int next = readByte(st);
    if (next == NO_BYTE || (next >= 0 && next <= LAST_SOFT_LINE_END)) return;
    pushBack(st, static_cast<uint8_t>(next));
}

// Withdraws the ESC GS that the dispatcher wrote for this block.
void withdrawRecord(DocumentState &st) {
    unwriteByte(st);
    unwriteByte(st);
    st.recordClosed = 1;
}

// A missing byte (-1) is stored as the byte value 255, since the lists hold bytes.
uint8_t columnByte(int value) { return static_cast<uint8_t>(value & 0xFF); }

// Reads count columns into list (closed by 0xFF); the columns beyond its room are read and
// dropped. Returns the number kept.
int readStopList(DocumentState &st, uint8_t *list, int count) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t column = columnByte(readByte(st));
        if (kept < STOP_LIST_ROOM) list[kept++] = column;
    }
    list[kept] = STOP_LIST_END;
    return kept;
}

StatusCode spacingBlock(DocumentState &st, int length) {
    const int first = readByte(st);
    const int second = readByte(st);
    const uint16_t value = static_cast<uint16_t>(first * 256 + second);
    if (value == st.lineSpacingValue) {
        withdrawRecord(st);
    } else {
        writeCodeLetters(st, code("SPF"));
        writeDecimalParam(st, 10);
        writeDecimalParam(st, st.lineSpacingValue);
        writeDecimalParam(st, 10);
        writeDecimalParam(st, value);
        st.lineSpacingValue = value;
    }
    skipRest(st, length - SPACING_HEAD);
    takeByteAfterBlock(st);
    return ZTKF_OK;
}

void changeMargins(DocumentState &st, int16_t left, int16_t right) {
    if (left == st.currentLeftMargin && static_cast<int16_t>(right - left) == st.lineWidth) {
        withdrawRecord(st);
        return;
    }
    writeCodeLetters(st, code("RSM"));
    writeDecimalParam(st, static_cast<uint16_t>(st.currentLeftMargin));
    writeDecimalParam(st, static_cast<uint16_t>(st.currentLeftMargin + st.lineWidth));
    writeDecimalParam(st, static_cast<uint16_t>(left));
    writeDecimalParam(st, static_cast<uint16_t>(right));
    writeRecordEnd(st);
    st.recordClosed = 1;
    st.currentLeftMargin = left;
    st.lineWidth = static_cast<int16_t>(right - left);
}

StatusCode rulerBlock(DocumentState &st, int length) {
    const int16_t left = static_cast<int16_t>(readByte(st));
    const int16_t right = static_cast<int16_t>(readByte(st));
    changeMargins(st, left, right);

    const TabSet oldSet = tabSetOfState(st);
    LocalBlock normal(st, STOP_LIST_BLOCK);
    LocalBlock decimal(st, STOP_LIST_BLOCK);
    if (!normal || !decimal) return ZTKF_NO_WORK_BLOCK;

    const int n = readByte(st);
    const int d = readByte(st);
    const int normalCount = readStopList(st, normal.get(), n);
    const int decimalCount = readStopList(st, decimal.get(), d);

    // Merged by the counts, not by the closing 0xFF, so a column 255 is an ordinary column.
    // On equal columns the decimal stop comes first.
    TabSet newSet{};
    int ni = 0, di = 0, merged = 0;
    int16_t previous = 0;
    while ((ni < normalCount || di < decimalCount) && merged < MERGED_STOP_ROOM) {
        const bool takeDecimal =
            di < decimalCount && (ni >= normalCount || decimal.get()[di] <= normal.get()[ni]);
        const uint8_t column = takeDecimal ? decimal.get()[di++] : normal.get()[ni++];
        st.tabKinds[static_cast<std::size_t>(merged)] = takeDecimal ? 'D' : 'N';
        st.tabGaps[static_cast<std::size_t>(merged)] = static_cast<int16_t>(column - previous);
        addTabColumn(newSet, column);
        previous = column;
        ++merged;
    }

    if (newSet == oldSet) {
        // The count and the right-margin entry stay; the gaps and kinds just merged stand.
        st.recordClosed = 1;
    } else {
        st.recordClosed = 0;
        writeRecordStart(st, code("STB"));
        writeTabSetParams(st, oldSet);
        writeTabSetParams(st, newSet);
        writeRecordEnd(st);
        st.tabGaps[static_cast<std::size_t>(merged)] =
            static_cast<int16_t>(st.currentLeftMargin + st.lineWidth - previous);
        st.tabCount = static_cast<int16_t>(merged + 1);
        // The dispatcher closes this one.
        writeRecordStart(st, code("NTB"));
        writeNtbParams(st, newSet);
    }

    skipRest(st, length - RULER_HEAD - n - d);
    takeByteAfterBlock(st);
    return ZTKF_OK;
}

}  // namespace

StatusCode formatBlockHandler(DocumentState &st, uint8_t *, uint8_t *) {
    const int length = readByte(st);
    const int kind = readByte(st);
    if (kind == SPACING_BLOCK) return spacingBlock(st, length);
    if (kind == RULER_BLOCK) return rulerBlock(st, length);
    skipRest(st, length - OTHER_HEAD);
    withdrawRecord(st);
    return ZTKF_OK;
}

int16_t writeTabStopsRecord(DocumentState &st) {
    writeRecordStart(st, code("NTB"));
    writeNtbParams(st, tabSetOfState(st));
    writeRecordEnd(st);
    return 0;
}

}  // namespace ztk
