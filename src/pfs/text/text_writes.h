// The text handlers' writes to the output: each answers false when the writer reported a failure.
#pragma once

#include <cstdint>

#include "pfs/document_state.h"
#include "io/output_writer.h"
#include "stream/records.h"

namespace ztk::text {

// False when the writer recorded 4; after 10 (nothing stored) the handlers go on, as writeBytes says.
inline bool put(DocumentState &st, const uint8_t *bytes, int count) { return writeBytes(st, bytes, count) >= 0; }
inline bool putByte(DocumentState &st, uint8_t byte) { return put(st, &byte, 1); }
inline bool putLetters(DocumentState &st, CodeId id) { return writeBytesOf(st, codeLetterWord(id, 0), 3) >= 0; }

}  // namespace ztk::text
