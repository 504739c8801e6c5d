// Indentation announced as tab steps (TAB) or a temporary margin (STM), with stops inserted for it.
#include "pfs/lines/indentation.h"

#include <algorithm>

#include "io/input_reader.h"
#include "io/output_writer.h"
#include "io/spill_store.h"
#include "pfs/lines/line_bytes.h"
#include "pfs/text/format_blocks.h"
#include "stream/records.h"

namespace ztk {
namespace {

using lines::BLANK;
using lines::wrap16;

// The rewrite holds everything written since the last hard line end; the store spills beyond it.
constexpr uint16_t REWRITE_BLOCK_SIZE = 1024;

int entriesInForce(const ConversionState &st) {
    return std::clamp<int>(st.tabCount, 0, static_cast<int>(TAB_ENTRIES));
}

void writeMarginSegment(ConversionState &st) {
    writeRecordStart(st, code("STM"));
    writeDecimalParam(st, static_cast<uint16_t>(st.tabSegmentStart));
    writeDecimalParam(st, static_cast<uint16_t>(st.tabSegmentEnd));
    writeRecordEnd(st);
}

void writeBackByte(ConversionState &st, int byte) {
    if (byte >= 0) writeByte(st, static_cast<uint8_t>(byte));
}

}  // namespace

int nextTabSegment(ConversionState &st) {
    int16_t c = st.tabWalkColumn;
    // A margin of 0 or 1 counts as no margin: the column is compared with the indentation itself.
    const bool reached = st.leftMargin > 1 ? wrap16(c - st.leftMargin) >= st.lineIndent : c >= st.lineIndent;
    if (reached) return -1;
    if (st.tabWalkIndex < 0 || st.tabWalkIndex >= entriesInForce(st)) return -1;
    const int16_t gap = st.tabGaps[static_cast<std::size_t>(st.tabWalkIndex)];
    if (st.tabWalkIndex == 0) {
        st.tabSegmentStart = st.leftMargin;
        c = gap;
    } else {
        st.tabSegmentStart = c;
        c = wrap16(c + gap);
    }
    st.tabSegmentEnd = c;
    ++st.tabWalkIndex;
    st.tabWalkColumn = c;
    return 0;
}

StatusCode writeIndentation(ConversionState &st) {
    st.tabWalkColumn = 0;
    st.tabWalkIndex = 0;
    if (st.indentAsMargin == 1) {
        if (StatusCode s = insertIndentStop(st); s != ZTKF_OK) return s;
        if (st.previousIndent == st.lineIndent) {
            while (nextTabSegment(st) == 0) writeMarginSegment(st);
        } else {
            // A deeper indentation moves the margin by the one segment that reaches it.
            const int16_t column = wrap16(st.leftMargin + st.lineIndent);
            while (nextTabSegment(st) == 0)
                if (st.tabSegmentEnd >= column) writeMarginSegment(st);
            st.previousIndent = st.lineIndent;
        }
    } else if (st.indentAsTabs == 1) {
        while (nextTabSegment(st) == 0) writeRecord(st, code("TAB"));
    } else {
        for (int i = 0; i < st.lineIndent; ++i) pushBack(st, BLANK);
    }
    return ZTKF_OK;
}

StatusCode insertIndentStop(ConversionState &st) {
    const int16_t target = wrap16(st.leftMargin + st.lineIndent);
    const int entries = entriesInForce(st);
    int16_t column = 0;
    int k = 0;
    for (; k < entries; ++k) {
        column = wrap16(column + st.tabGaps[static_cast<std::size_t>(k)]);
        if (column >= target) break;
    }
    if (k == entries) return ZTKF_OK;                                // beyond the right margin
    if (column == target) return ZTKF_OK;                            // the stop exists
    if (entries == static_cast<int>(TAB_ENTRIES)) return ZTKF_OK;    // no room for another entry

    // The new normal stop splits entry k; the old stop keeps its column and kind one place up.
    const auto at = static_cast<std::size_t>(k);
    const int16_t previousColumn = wrap16(column - st.tabGaps[at]);
    const char oldKind = st.tabKinds[at];
    st.tabGaps[at] = wrap16(target - previousColumn);
    st.tabKinds[at] = 'N';
    for (auto j = static_cast<std::size_t>(entries); j > at + 1; --j) {
        st.tabGaps[j] = st.tabGaps[j - 1];
        st.tabKinds[j] = st.tabKinds[j - 1];
    }
    st.tabGaps[at + 1] = wrap16(column - target);
    st.tabKinds[at + 1] = oldKind;
    st.tabCount = wrap16(entries + 1);
    return rewriteTabTable(st);
}

StatusCode rewriteTabTable(ConversionState &st) {
    const int16_t block = spillCreate(st, REWRITE_BLOCK_SIZE);
    if (block < 0) return ZTKF_NO_WORK_BLOCK;

    // Back to the last hard line end: its bytes are met as RS, L, N, H. A byte that breaks a
    // partial match is kept like any other and starts no new one.
    constexpr uint8_t lastLineEnd[] = {RS, 'L', 'N', 'H'};
    std::size_t matched = 0;
    bool found = false;
    for (;;) {
        const int byte = unwriteByte(st);
        if (byte < 0) break;
        if (byte == lastLineEnd[matched]) {
            if (matched == 3) {
                found = true;  // the H stays out of the block and is written first
                break;
            }
            ++matched;
        } else {
            matched = 0;
        }
        spillPush(st, static_cast<uint8_t>(byte), block);
    }

    if (found) {
        writeByte(st, 'H');
        for (int i = 0; i < 3; ++i) writeBackByte(st, spillPop(st, block));
        writeTabStopsRecord(st);
    }
    // Everything else goes back in order, without the tab tables it held.
    for (int byte = spillPop(st, block); byte >= 0; byte = spillPop(st, block)) {
        if (byte != ESC) {
            writeByte(st, static_cast<uint8_t>(byte));
            continue;
        }
        int head[4] = {-1, -1, -1, -1};  // GS and the three letters
        for (int &h : head) h = spillPop(st, block);
        if (head[1] == 'N' && head[2] == 'T' && head[3] == 'B') {
            for (int skipped = spillPop(st, block); skipped >= 0 && skipped != RS; skipped = spillPop(st, block)) {
            }
            // With no hard line end the new table stands where each old one stood.
            if (!found) writeTabStopsRecord(st);
        } else {
            writeByte(st, ESC);
            for (const int h : head) writeBackByte(st, h);
        }
    }
    spillClose(st, block);
    return ZTKF_OK;
}

}  // namespace ztk
