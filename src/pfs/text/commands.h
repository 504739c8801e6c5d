// Embedded commands between asterisks: the command table, the collector and the command handlers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pfs/text/control_bytes.h"

namespace ztk {

// Collects the command opened by the asterisk in buffer[0]; 0, 2, 4 or a handler's status.
StatusCode collectCommand(DocumentState &st, uint8_t *buffer);

// A command named by the whole of text (length characters, upper case) inside an attribute run:
// its code (0: the handler writes its letters) and handler; false when none. The document's
// family plays no part, and "NEW PAGE" is a name of its own there.
struct RunCommand {
    CodeId code;
    ControlHandler handler;
};
bool findRunCommand(const uint8_t *text, std::size_t length, RunCommand &found);

StatusCode justifyHandler(DocumentState &st, uint8_t *commandText, uint8_t *buffer);
StatusCode wholeArgumentHandler(DocumentState &st, uint8_t *commandText, uint8_t *buffer);
StatusCode printerCodesHandler(DocumentState &st, uint8_t *commandText, uint8_t *buffer);
StatusCode newPageHandler(DocumentState &st, uint8_t *commandText, uint8_t *buffer);
StatusCode retainedTextHandler(DocumentState &st, uint8_t *commandText, uint8_t *buffer);

}  // namespace ztk
