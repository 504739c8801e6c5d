// The recognised family of a PFS document, which every part of the format reading depends on.
#pragma once

#include <cstdint>

namespace ztk {

enum DocFamily : int16_t { FAMILY_WRD = 0, FAMILY_TYPE3 = 1, FAMILY_GERBIL = 2 };

}  // namespace ztk
