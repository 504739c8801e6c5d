// Embedded commands between asterisks: the command table, the collector and the command handlers.
#pragma once

#include <cstdint>

#include "pfs/text/control_bytes.h"

namespace ztk {

// Collects the command opened by the asterisk in buffer[0]; 0, 2, 4 or a handler's status.
StatusCode collectCommand(ConversionState &st, uint8_t *buffer);

StatusCode justifyHandler(ConversionState &st, uint8_t *commandText, uint8_t *buffer);
StatusCode wholeArgumentHandler(ConversionState &st, uint8_t *commandText, uint8_t *buffer);
StatusCode printerCodesHandler(ConversionState &st, uint8_t *commandText, uint8_t *buffer);
StatusCode newPageHandler(ConversionState &st, uint8_t *commandText, uint8_t *buffer);
StatusCode retainedTextHandler(ConversionState &st, uint8_t *commandText, uint8_t *buffer);

}  // namespace ztk
