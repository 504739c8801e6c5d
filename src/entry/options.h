// The option table and its parser: the argument vector turned into option fields.
#pragma once

#include "entry/conversion_state.h"

namespace ztk {

constexpr uint16_t OPTION_NO_PROGRESS = 0x0080;

// Parses count arguments (the vector from its entry 2 on). The texts are upper-cased in place
// over their first three characters, as the parser compares them. Returns 0.
int parseOptions(ConversionState &st, int count, char **arguments);

}  // namespace ztk
