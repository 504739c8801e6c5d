// The layout-header phase: reads the header record, validates it, writes the layout records.
#include "pfs/header/layout_header.h"

#include <algorithm>
#include <cstring>

#include "io/input_reader.h"
#include "io/local_heap.h"
#include "pfs/header/header_fields.h"
#include "pfs/header/header_tabs.h"
#include "pfs/header/page_geometry.h"
#include "pfs/header/tab_sets.h"
#include "pfs/header/running_blocks.h"

namespace ztk {
namespace {

void resetTabState(DocumentState &st) {
    st.tabCount = 0;
    st.tabGaps.fill(0);
    st.tabKinds.fill(0);
    forgetTabSet(st);
}

}  // namespace

bool headerFitsFamily(DocFamily family, int16_t laterRelease, const HeaderRecord &header, bool &unlisted) {
    unlisted = false;
    switch (family) {
    case FAMILY_WRD: {
        const uint8_t last = header.u8(wrd::typeNameLast);
        const uint8_t version = header.u8(wrd::versionText);
        unlisted = version != '1' && version != '2';
        return last == 'C' || last == '2';
    }
    case FAMILY_TYPE3:
        return header.u8(wrd::versionText) == '2' &&
               header.u8(wrd::typeNameLast) == (laterRelease != 0 ? '4' : '3');
    case FAMILY_GERBIL:
        return header.i16(gerbil::releaseNumber) <= (laterRelease != 0 ? 3 : 2);
    }
    return false;
}

StatusCode readLayoutHeader(DocumentState &st, uint8_t *workBuffer) {
    const std::size_t size = st.family == FAMILY_GERBIL ? gerbil::RECORD_SIZE : wrd::RECORD_SIZE;
    LocalBlock record(st, size);
    if (!record) return ZTKF_NO_WORK_BLOCK;

    const int got = readInput(st, workBuffer, static_cast<int>(size));
    if (got < 0) return ZTKF_READ_FAILED;
    // Only bytes that came from the input are kept; a header cut short reads as zeros beyond.
    std::memset(record.get(), 0, size);
    std::memcpy(record.get(), workBuffer, std::min(static_cast<std::size_t>(got), size));
    const HeaderRecord header({record.get(), size});

    bool unlisted = false;
    if (!headerFitsFamily(st.family, st.laterRelease, header, unlisted)) return ZTKF_NOT_RECOGNISED;

    // In this order: ERJ (WRD layout), RSM, SFL, STP, SBP; TBT, STB, NTB as the family has them;
    // block A, block B; PWV and PDV for the WRD layout unless its version is unlisted.
    writePageGeometry(st, header);
    resetTabState(st);
    writeHeaderTabs(st, header);
    if (StatusCode s = writeRunningBlock(st, RunningBlock::A, header); s != ZTKF_OK) return s;
    if (StatusCode s = writeRunningBlock(st, RunningBlock::B, header); s != ZTKF_OK) return s;
    if (st.family != FAMILY_GERBIL && !unlisted) {
        if (StatusCode s = writeVersionRecords(st, header); s != ZTKF_OK) return s;
    }
    st.textOutputStart = st.bytesWritten;
    return ZTKF_OK;
}

}  // namespace ztk
