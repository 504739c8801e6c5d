// The tab ruler of the layout header: TBT, STB and NTB, and the tab state they describe.
#include "pfs/header/header_tabs.h"

#include <algorithm>

#include "pfs/header/tab_sets.h"
#include "stream/records.h"

namespace ztk {
namespace {

// Collects stops into the tab state as the ruler is read.
struct StopCollector {
    ConversionState &st;
    TabSet set{};
    int16_t previous = 0;

    void add(int16_t column) {
        // The arrays hold 256 entries; a stop beyond them is read and dropped.
        if (st.tabCount >= static_cast<int16_t>(TAB_ENTRIES)) return;
        st.tabGaps[static_cast<std::size_t>(st.tabCount)] = static_cast<int16_t>(column - previous);
        previous = column;
        addTabColumn(set, column);
        ++st.tabCount;
    }
};

// The WRD-layout entry count as listed: above the 78 entries the header has room for, 78.
int listedEntries(const HeaderRecord &header) {
    return std::min<int>(header.i16(wrd::tabEntryCount), wrd::TAB_ENTRY_ROOM);
}

void listRuler(ConversionState &st, const HeaderRecord &header) {
    // A count of 0 or less lists no entry but is still written, as the 16-bit value it is.
    const int listed = listedEntries(header);
    writeRecordStart(st, code("TBT"));
    writeDecimalParam(st, static_cast<uint16_t>(listed));
    for (int k = 0; k < listed; ++k) {
        const uint8_t kind = header.u8(wrd::tabKindBytes + 2 * static_cast<std::size_t>(k));
        writeHexParam(st, kind, 1);
        st.tabKinds[static_cast<std::size_t>(k)] = kind == wrd::DECIMAL_TAB_KIND ? 'D' : 'N';
    }
    writeRecordEnd(st);
}

void collectWrdStops(StopCollector &stops, const HeaderRecord &header) {
    const int listed = listedEntries(header);
    for (int k = 0; k < listed; ++k) {
        const int16_t column = header.i16(wrd::tabColumns + 2 * static_cast<std::size_t>(k));
        if (column > 0) stops.add(column);
    }
}

void addGerbilStop(StopCollector &stops, int column) {
    if (stops.st.tabCount < static_cast<int16_t>(TAB_ENTRIES))
        stops.st.tabKinds[static_cast<std::size_t>(stops.st.tabCount)] = 'N';
    stops.add(static_cast<int16_t>(column));
}

// A narrow page keeps one byte per column; a wider one packs seven columns into the low seven
// bits of bytes 1 to 36 (byte 0 and bit 0x80 carry nothing).
void collectGerbilStops(StopCollector &stops, const HeaderRecord &header) {
    if (stops.st.lineWidth <= gerbil::DIRECT_TAB_LINE_WIDTH) {
        for (std::size_t c = 0; c < gerbil::TAB_LINE_SIZE; ++c)
            if (header.u8(gerbil::tabLine + c) != 0) addGerbilStop(stops, static_cast<int>(c));
        return;
    }
    for (std::size_t j = 1; j <= gerbil::PACKED_TAB_BYTES; ++j) {
        const uint8_t byte = header.u8(gerbil::tabLine + j);
        for (int b = 0; b < gerbil::PACKED_COLUMNS_PER_BYTE; ++b)
            if (byte & (1u << b))
                addGerbilStop(stops, gerbil::PACKED_COLUMNS_PER_BYTE * static_cast<int>(j - 1) + b);
    }
}

}  // namespace

void writeHeaderTabs(ConversionState &st, const HeaderRecord &header) {
    const bool rulerInText = st.family == FAMILY_TYPE3 && st.laterRelease != 0;
    if (st.family != FAMILY_GERBIL && !rulerInText) listRuler(st, header);

    st.tabCount = 0;
    StopCollector stops{st};
    // Later family-1 files carry their ruler in the text.
    if (rulerInText) return;

    writeRecordStart(st, code("STB"));
    if (st.family == FAMILY_GERBIL)
        collectGerbilStops(stops, header);
    else
        collectWrdStops(stops, header);

    if (st.tabCount < static_cast<int16_t>(TAB_ENTRIES)) {
        st.tabGaps[static_cast<std::size_t>(st.tabCount)] =
            static_cast<int16_t>(st.currentLeftMargin + st.lineWidth - stops.previous);
        ++st.tabCount;
    }

    writeTabSetParams(st, stops.set);
    writeTabSetParams(st, stops.set);
    writeRecordEnd(st);

    writeRecordStart(st, code("NTB"));
    writeNtbParams(st, stops.set);
    writeRecordEnd(st);
}

}  // namespace ztk
