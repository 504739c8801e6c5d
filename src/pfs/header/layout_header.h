// The layout-header phase: reads and validates the header, writes the layout records.
#pragma once

#include <cstdint>

#include "pfs/document_state.h"
#include "pfs/header/header_fields.h"

namespace ztk {

// Reads the header through the input reader (the input stands at offset 0), writes its
// records, leaves the input on the first byte of the text. 0, 2, 4, 8 or 9.
StatusCode readLayoutHeader(DocumentState &st, uint8_t *workBuffer);

// Whether the header fits the recognised family; unlisted is set for a WRD-layout version other
// than 1 and 2, whose version records are then not written.
bool headerFitsFamily(DocFamily family, int16_t laterRelease, const HeaderRecord &header, bool &unlisted);

}  // namespace ztk
