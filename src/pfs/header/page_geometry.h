// Page geometry and version records of the layout header: ERJ, RSM, SFL, STP, SBP, PWV and PDV.
#pragma once

#include "entry/conversion_state.h"
#include "pfs/header/header_fields.h"

namespace ztk {

// Writes ERJ (WRD-layout families only), RSM, SFL, STP and SBP, and sets leftMargin,
// currentLeftMargin, lineWidth and (unless the page is long) linesPerPage.
void writePageGeometry(ConversionState &st, const HeaderRecord &header);
// Writes PWV and, when its text is not empty, PDV. 0, or 4 when a write fails.
StatusCode writeVersionRecords(ConversionState &st, const HeaderRecord &header);

}  // namespace ztk
