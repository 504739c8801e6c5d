// The tab ruler of the layout header: the TBT, STB and NTB records and the tab state.
#pragma once

#include "entry/conversion_state.h"
#include "pfs/header/header_fields.h"

namespace ztk {

// Writes the tab records of the family and sets tabCount, tabGaps and tabKinds.
// Needs currentLeftMargin and lineWidth set by the page geometry.
void writeHeaderTabs(ConversionState &st, const HeaderRecord &header);

}  // namespace ztk
