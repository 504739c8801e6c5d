// In-text format blocks of TYPE4 files: spacing, margins and tab stops, and the NTB record.
#include "pfs/text/format_blocks.h"

#include <algorithm>

#include "io/input_reader.h"
#include "io/local_heap.h"
#include "io/output_writer.h"
#include "io/progress_count.h"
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

// The block's bytes read one at a time through the reader: the reference.
class ReaderBytes {
public:
    explicit ReaderBytes(DocumentState &st) : st_(st) {}
    int next() { return readByte(st_); }
    // Reads and drops count bytes; a count of 0 or less drops nothing.
    void skip(int count) {
        for (int i = 0; i < count; ++i) readByte(st_);
    }
    void giveBack(uint8_t byte) { pushBack(st_, byte); }
    void finish() {}

private:
    DocumentState &st_;
};

// The block's bytes where they stand in the reader's window, taken as ReaderBytes would read
// them. Entry (blockWaitsWhole): every byte the block's reading takes stands in the window, and
// when they come from the input buffer none of them completes a progress step. finish() (and a
// give-back, which comes last) consumes the bytes taken and counts them for progress as their
// reads would have.
class WindowBytes {
public:
    WindowBytes(DocumentState &st, const InputWindow &window) : st_(st), window_(window) {}
    int next() { return window_.at(taken_++); }
    void skip(int count) {
        if (count > 0) taken_ += static_cast<std::size_t>(count);
    }
    void giveBack(uint8_t byte) {
        finish();
        pushBack(st_, byte);
    }
    void finish() {
        const std::size_t n = taken_ - consumed_;
        if (n == 0) return;
        consumeInput(st_, n);
        // Bytes given back were counted when first read.
        if (!window_.stacked) st_.byteAccumulator += static_cast<uint32_t>(n);
        consumed_ = taken_;
    }

private:
    DocumentState &st_;
    const InputWindow &window_;
    std::size_t taken_ = 0, consumed_ = 0;
};

// The byte after a spacing or ruler block: a soft line end goes with the block, any other byte
// back to the input. At the end of the input there is nothing to give back.
template <typename Bytes>
void takeByteAfterBlock(Bytes &bytes) {
    const int next = bytes.next();
    if (next == NO_BYTE || (next >= 0 && next <= LAST_SOFT_LINE_END)) return;
    bytes.giveBack(static_cast<uint8_t>(next));
}

// Withdraws the ESC GS that the dispatcher wrote for this block.
void withdrawRecord(DocumentState &st) {
    // Mostly both stand in the current buffer.
    if (!st.hooks.referencePaths && currentBufferBytes(st).size() >= 2) {
        dropLastBytes(st, 2);
    } else {
        unwriteByte(st);
        unwriteByte(st);
    }
    st.recordClosed = 1;
}

// A missing byte (-1) is stored as the byte value 255, since the lists hold bytes.
uint8_t columnByte(int value) { return static_cast<uint8_t>(value & 0xFF); }

// Reads count columns into list (closed by 0xFF); the columns beyond its room are read and
// dropped. Returns the number kept.
template <typename Bytes>
int readStopList(Bytes &bytes, uint8_t *list, int count) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t column = columnByte(bytes.next());
        if (kept < STOP_LIST_ROOM) list[kept++] = column;
    }
    list[kept] = STOP_LIST_END;
    return kept;
}

template <typename Bytes>
StatusCode spacingBlock(DocumentState &st, Bytes &bytes, int length) {
    const int first = bytes.next();
    const int second = bytes.next();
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
    bytes.skip(length - SPACING_HEAD);
    takeByteAfterBlock(bytes);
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

template <typename Bytes>
StatusCode rulerBlock(DocumentState &st, Bytes &bytes, int length) {
    const int16_t left = static_cast<int16_t>(bytes.next());
    const int16_t right = static_cast<int16_t>(bytes.next());
    changeMargins(st, left, right);

    const TabSet oldSet = tabSetOfState(st);
    LocalBlock normal(st, STOP_LIST_BLOCK);
    LocalBlock decimal(st, STOP_LIST_BLOCK);
    if (!normal || !decimal) return ZTKF_NO_WORK_BLOCK;

    const int n = bytes.next();
    const int d = bytes.next();
    const int normalCount = readStopList(bytes, normal.get(), n);
    const int decimalCount = readStopList(bytes, decimal.get(), d);

    // Merged by the counts, not by the closing 0xFF, so a column 255 is an ordinary column.
    // On equal columns the decimal stop comes first.
    TabSet newSet{};
    const uint8_t *normalStops = normal.get(), *decimalStops = decimal.get();
    char *kinds = st.tabKinds.data();
    int16_t *gaps = st.tabGaps.data();
    int ni = 0, di = 0, merged = 0;
    int16_t previous = 0;
    while ((ni < normalCount || di < decimalCount) && merged < MERGED_STOP_ROOM) {
        const bool takeDecimal = di < decimalCount && (ni >= normalCount || decimalStops[di] <= normalStops[ni]);
        const uint8_t column = takeDecimal ? decimalStops[di++] : normalStops[ni++];
        kinds[merged] = takeDecimal ? 'D' : 'N';
        gaps[merged] = static_cast<int16_t>(column - previous);
        addTabColumn(newSet, column);
        previous = column;
        ++merged;
    }

    if (newSet == oldSet) {
        // The count and the right-margin entry stay; the gaps and kinds just merged stand.
        st.recordClosed = 1;
    } else {
        st.recordClosed = 0;
        gaps[merged] = static_cast<int16_t>(st.currentLeftMargin + st.lineWidth - previous);
        st.tabCount = static_cast<int16_t>(merged + 1);
        // The STB record and the NTB record, which the dispatcher closes.
        TabChangeText text;
        formatTabChange(st, oldSet, newSet, text);
        writeAll(st, text.data(), TAB_CHANGE_BYTES);
    }

    bytes.skip(length - RULER_HEAD - n - d);
    takeByteAfterBlock(bytes);
    return ZTKF_OK;
}

template <typename Bytes>
StatusCode readBlock(DocumentState &st, Bytes &bytes) {
    const int length = bytes.next();
    const int kind = bytes.next();
    if (kind == SPACING_BLOCK) return spacingBlock(st, bytes, length);
    if (kind == RULER_BLOCK) return rulerBlock(st, bytes, length);
    bytes.skip(length - OTHER_HEAD);
    withdrawRecord(st);
    return ZTKF_OK;
}

// Whether the whole block after the 0x07 and the byte after it, as readBlock reads them, stand
// in the window, and none of them from the input buffer completes a progress step: the terms
// of WindowBytes.
bool blockWaitsWhole(const DocumentState &st, const InputWindow &window) {
    if (window.size() < 2) return false;
    const int length = window.at(0), kind = window.at(1);
    std::size_t count = 0;
    if (kind == SPACING_BLOCK) {
        count = 2 + 2 + static_cast<std::size_t>(std::max(length - SPACING_HEAD, 0)) + 1;
    } else if (kind == RULER_BLOCK) {
        if (window.size() < 6) return false;
        const int stops = window.at(4) + window.at(5);
        count = 6 + static_cast<std::size_t>(stops + std::max(length - RULER_HEAD - stops, 0)) + 1;
    } else {
        count = 2 + static_cast<std::size_t>(std::max(length - OTHER_HEAD, 0));
    }
    if (count > window.size()) return false;
    return window.stacked || static_cast<int>(count) < bytesBeforeStep(st);
}

}  // namespace

StatusCode formatBlockHandler(DocumentState &st, uint8_t *, uint8_t *) {
    // Most blocks stand whole in the input buffer (or whole on the stack, given back by a line
    // start's look ahead): they are read where they stand.
    const InputWindow window = inputWindow(st);
    if (blockWaitsWhole(st, window)) {
        WindowBytes bytes(st, window);
        const StatusCode status = readBlock(st, bytes);
        bytes.finish();
        return status;
    }
    ReaderBytes bytes(st);
    return readBlock(st, bytes);
}

int16_t writeTabStopsRecord(DocumentState &st) {
    NtbRecordText text;
    formatNtbRecord(st, tabSetOfState(st), text);
    writeAll(st, text.data(), NTB_RECORD_BYTES);
    return 0;
}

}  // namespace ztk
