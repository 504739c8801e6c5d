// Control-byte dispatch: the control table, its line-end, end-of-text and page-mark handlers.
#pragma once

#include <cstdint>

#include "entry/conversion_state.h"

namespace ztk {

// The handlers of the control and command tables: commandText holds the key byte (control) or
// the collected command; buffer is the scratch area (workBuffer).
using ControlHandler = StatusCode (*)(ConversionState &st, uint8_t *commandText, uint8_t *buffer);

// Dispatches buffer[0]: a byte below 0x20, above 0x7F, or the asterisk.
StatusCode dispatchSpecialByte(ConversionState &st, uint8_t *buffer);

StatusCode lineEndHandler(ConversionState &st, uint8_t *commandText, uint8_t *buffer);
StatusCode endOfTextHandler(ConversionState &st, uint8_t *commandText, uint8_t *buffer);
StatusCode skipByteHandler(ConversionState &st, uint8_t *commandText, uint8_t *buffer);
StatusCode noAction(ConversionState &st, uint8_t *commandText, uint8_t *buffer);

}  // namespace ztk
