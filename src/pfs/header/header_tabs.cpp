// The tab ruler of the layout header: TBT, STB and NTB, and the tab state they describe.
#include "pfs/header/header_tabs.h"

#include <algorithm>

#include "pfs/header/tab_sets.h"
#include "stream/records.h"

namespace ztk {
namespace {

// Collects stops into the tab state as the ruler is read.
struct StopCollector {
    DocumentState &st;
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

void listRuler(DocumentState &st, const HeaderRecord &header) {
    // A count of 0 or less lists no entry but is still written, as the 16-bit value it is.
    const int listed = listedTabEntries(header);
    writeRecordStart(st, code("TBT"));
    writeDecimalParam(st, static_cast<uint16_t>(listed));
    for (int k = 0; k < listed; ++k) {
        const uint8_t kind = header.u8(wrd::tabKindBytes + 2 * static_cast<std::size_t>(k));
        writeHexParam(st, kind, 1);
        st.tabKinds[static_cast<std::size_t>(k)] = kind == wrd::DECIMAL_TAB_KIND ? 'D' : 'N';
    }
    writeRecordEnd(st);
}

}  // namespace

void writeHeaderTabs(DocumentState &st, const HeaderRecord &header) {
    const bool rulerInText = st.family == FAMILY_TYPE3 && st.laterRelease != 0;
    if (st.family != FAMILY_GERBIL && !rulerInText) listRuler(st, header);

    st.tabCount = 0;
    forgetTabSet(st);
    StopCollector stops{st};
    // TYPE4 files carry their ruler in the text.
    if (rulerInText) return;

    writeRecordStart(st, code("STB"));
    forEachHeaderStop(st.family, st.laterRelease, st.lineWidth, header, [&](int16_t column, int) {
        // The Gerbil tab line knows no decimal stops.
        if (st.family == FAMILY_GERBIL && st.tabCount < static_cast<int16_t>(TAB_ENTRIES))
            st.tabKinds[static_cast<std::size_t>(st.tabCount)] = 'N';
        stops.add(column);
    });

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
