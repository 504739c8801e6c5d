// The text handlers' writes to the output.
#pragma once

#include <cstdint>

#include "pfs/document_state.h"
#include "io/output_writer.h"
#include "stream/records.h"

namespace ztk::text {

// The writer records a failure and goes on; a handler asks writeStatus once where it must stop.
inline void put(DocumentState &st, const uint8_t *bytes, int count) {
    if (count > 0) writeAll(st, bytes, static_cast<std::size_t>(count));
}
// Through writeAll, whose store into the current buffer is inlined: writeByte is a call.
inline void putByte(DocumentState &st, uint8_t byte) { writeAll(st, &byte, 1); }
inline void putLetters(DocumentState &st, CodeId id) { writeAllOf(st, codeLetterWord(id, 0), 3); }

}  // namespace ztk::text
