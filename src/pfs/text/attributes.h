// Character attributes: the attribute table, runs of attributed characters, extended characters.
#pragma once

#include <cstdint>

#include "pfs/document_state.h"

namespace ztk {

// Handles the pair whose lead byte is commandText[0]; 0, 2, 4 or a command handler's status.
// Dispatched from the main loop with its buffer: when the run is followed at once by another,
// the loop's turns that would dispatch it are taken here, with buffer[0] as the loop leaves it.
StatusCode attributeHandler(DocumentState &st, uint8_t *commandText, uint8_t *buffer);
// The main loop's dispatch of a lead byte it has read (buffer[0]), with dispatchLead's effect.
using LeadDispatch = StatusCode (*)(DocumentState &st, uint8_t *buffer);
// The dispatch of lead bytes for a document of the family, chosen once by the main loop.
LeadDispatch leadDispatchFor(DocFamily family);
StatusCode extendedCharHandler(DocumentState &st, uint8_t leadByte);
StatusCode writeNbrRecord(DocumentState &st);

// Writes the begin record of attribute bit (0x01-0x10) and marks its row active.
void beginAttribute(DocumentState &st, uint8_t bit);
// Writes the end record of every active attribute in table order and clears the flags.
void endActiveAttributes(DocumentState &st);

}  // namespace ztk
