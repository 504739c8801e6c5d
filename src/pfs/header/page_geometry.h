// Page geometry and version records of the layout header: ERJ, RSM, SFL, STP, SBP, PWV and PDV.
#pragma once

#include "pfs/document_state.h"
#include "pfs/header/header_fields.h"

namespace ztk {

// The page as the header gives it, 16-bit arithmetic wrapping as the records show it.
struct PageGeometry {
    int16_t left = 0, right = 0, page = 0, top = 0, bottom = 0, lines = 0;
    bool longPage = false;  // TYPE3's long page: page holds its length cut to 32768 lines
};
PageGeometry readPageGeometry(DocFamily family, const HeaderRecord &header);

// Writes ERJ (WRD-layout families only), RSM, SFL, STP and SBP, and sets leftMargin,
// currentLeftMargin, lineWidth and (unless the page is long) linesPerPage.
void writePageGeometry(DocumentState &st, const HeaderRecord &header);
// Writes PWV and, when its text is not empty, PDV. 0, or 4 when a write fails.
StatusCode writeVersionRecords(StreamState &st, const HeaderRecord &header);

}  // namespace ztk
