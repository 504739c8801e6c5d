// Control-byte dispatch: the control table, its line-end, end-of-text and page-mark handlers.
#pragma once

#include <cstdint>

#include "pfs/document_state.h"

namespace ztk {

// The handlers of the control and command tables: commandText holds the key byte (control) or
// the collected command; buffer is the scratch area (workBuffer).
using ControlHandler = StatusCode (*)(DocumentState &st, uint8_t *commandText, uint8_t *buffer);

// The rows of the control table and the byte tables tell the same: each row's key is of the
// class its handler serves, and every line end and end of text of a family has a row.
bool controlRowsAgreeWithByteTables();

// Dispatches buffer[0]: a byte below 0x20, above 0x7F, or the asterisk.
StatusCode dispatchSpecialByte(DocumentState &st, uint8_t *buffer);
// dispatchSpecialByte for a byte of the class LineEnd, its record written in one go where the
// output allows it (the fast path is off with the reference paths on).
StatusCode dispatchLineEnd(DocumentState &st, uint8_t *buffer);
// The dispatchLineEnd of a document of the family, the family told once: the main loop's.
using LineEndDispatch = StatusCode (*)(DocumentState &st, uint8_t *buffer);
LineEndDispatch lineEndDispatchFor(DocFamily family);
// dispatchSpecialByte for a lead byte, 0x80 to 0xFE (the class Lead): the attribute handler's.
StatusCode dispatchLead(DocumentState &st, uint8_t *buffer);

StatusCode lineEndHandler(DocumentState &st, uint8_t *commandText, uint8_t *buffer);
StatusCode endOfTextHandler(DocumentState &st, uint8_t *commandText, uint8_t *buffer);
StatusCode skipByteHandler(DocumentState &st, uint8_t *commandText, uint8_t *buffer);
StatusCode noAction(DocumentState &st, uint8_t *commandText, uint8_t *buffer);

}  // namespace ztk
