// The first failure of a conversion, kept once recorded, and the request to stop it.
#pragma once

#include <cstdint>

#include "io/stream_state.h"

namespace ztk {

// Records a status: the first one other than 5 stays, and every one but 5 asks the conversion to
// stop. Returns 0 for 5, else the code.
int16_t recordStatus(StreamState &st, int16_t code);

}  // namespace ztk
