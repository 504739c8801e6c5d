// Recognition of the PFS family from signatures at fixed offsets of the first 1024 bytes.
#pragma once

#include <cstdint>

#include "pfs/document_state.h"

namespace ztk {

// -1, or 0 (W1/W2/T2), 1 (T3), 4 (T4), 2 (G1/G2, release 0-2), 3 (G1/G2, release 3).
// The input file is positioned at its start again after a full read.
int16_t recogniseFormat(StreamState &st, int inputHandle);
// Sets family, laterRelease and lineEndBytes from a result other than -1.
void applyRecognition(LayoutState &st, int16_t result);

}  // namespace ztk
