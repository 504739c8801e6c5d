// Embedded commands between asterisks: the command table, the collector and the command handlers.
#pragma once

#include <cstdint>

#include "pfs/text/control_bytes.h"

namespace ztk {

// Collects the command opened by the asterisk in buffer[0]; 0, 2, 4 or a handler's status.
StatusCode collectCommand(DocumentState &st, uint8_t *buffer);

StatusCode justifyHandler(DocumentState &st, uint8_t *commandText, uint8_t *buffer);
StatusCode wholeArgumentHandler(DocumentState &st, uint8_t *commandText, uint8_t *buffer);
StatusCode printerCodesHandler(DocumentState &st, uint8_t *commandText, uint8_t *buffer);
StatusCode newPageHandler(DocumentState &st, uint8_t *commandText, uint8_t *buffer);
StatusCode retainedTextHandler(DocumentState &st, uint8_t *commandText, uint8_t *buffer);

}  // namespace ztk
