// Routines shared by the line-start handlers: line bytes, spacing, SNL to HNL, CTX, AFR, DTB.
#pragma once

#include <cstdint>

#include "entry/conversion_state.h"

namespace ztk {

int examineLineByte(ConversionState &st, uint8_t b);  // 0 a line boundary, -1 not
void noteAlignmentTest(ConversionState &st, uint8_t b);
int16_t writeSpacingRecord(ConversionState &st);
StatusCode hardenPreviousLineEnd(ConversionState &st);
// buffer[0] holds a blank just read; consumes the blanks, gives back the first non-blank;
// returns the blanks counted minus one.
int countLeadingSpaces(ConversionState &st, uint8_t *buffer);
int16_t writeCentreRecord(ConversionState &st, uint8_t *first, uint8_t *last);
int16_t writeFlushRightRecord(ConversionState &st, uint8_t *first, uint8_t *last);
StatusCode checkDecimalTab(ConversionState &st);

}  // namespace ztk
