// The tab ruler of the layout header: the TBT, STB and NTB records and the tab state.
#pragma once

#include "pfs/document_state.h"
#include "pfs/header/header_fields.h"

namespace ztk {

// The WRD-layout entry count as listed: above the 78 entries the header has room for, 78.
inline int listedTabEntries(const HeaderRecord &header) {
    const int16_t count = header.i16(wrd::tabEntryCount);
    return count < wrd::TAB_ENTRY_ROOM ? count : wrd::TAB_ENTRY_ROOM;
}

// Calls visit(column, entry) for each stop of the header's ruler, in order: the WRD-layout
// entries with a column above 0 (entry is their index), or the Gerbil tab line read directly or
// packed as lineWidth decides (entry -1). TYPE4 files keep their ruler in the text.
template <class Visit>
void forEachHeaderStop(DocFamily family, int16_t laterRelease, int16_t lineWidth, const HeaderRecord &header,
                       Visit visit) {
    if (family == FAMILY_TYPE3 && laterRelease != 0) return;
    if (family != FAMILY_GERBIL) {
        const int listed = listedTabEntries(header);
        for (int k = 0; k < listed; ++k) {
            const int16_t column = header.i16(wrd::tabColumns + 2 * static_cast<std::size_t>(k));
            if (column > 0) visit(column, k);
        }
        return;
    }
    // A narrow page keeps one byte per column; a wider one packs seven columns into the low seven
    // bits of bytes 1 to 36 (byte 0 and bit 0x80 carry nothing).
    if (lineWidth <= gerbil::DIRECT_TAB_LINE_WIDTH) {
        for (std::size_t c = 0; c < gerbil::TAB_LINE_SIZE; ++c)
            if (header.u8(gerbil::tabLine + c) != 0) visit(static_cast<int16_t>(c), -1);
        return;
    }
    for (std::size_t j = 1; j <= gerbil::PACKED_TAB_BYTES; ++j) {
        const uint8_t byte = header.u8(gerbil::tabLine + j);
        for (int b = 0; b < gerbil::PACKED_COLUMNS_PER_BYTE; ++b)
            if (byte & (1u << b)) visit(static_cast<int16_t>(gerbil::PACKED_COLUMNS_PER_BYTE * static_cast<int>(j - 1) + b), -1);
    }
}

// Writes the tab records of the family and sets tabCount, tabGaps and tabKinds.
// Needs currentLeftMargin and lineWidth set by the page geometry.
void writeHeaderTabs(DocumentState &st, const HeaderRecord &header);

}  // namespace ztk
