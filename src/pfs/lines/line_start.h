// The line-start handlers of the three families.
#pragma once

#include <cstdint>

#include "pfs/document_state.h"

namespace ztk {

constexpr int READ_AHEAD_LIMIT = 300;
constexpr int LINE_START_AGAIN = 99;  // startLineType3 consumed a line of its own

int16_t startLineWrd(DocumentState &st, uint8_t *buffer);
int16_t startLineGerbil(DocumentState &st, uint8_t *buffer);
int16_t startLineType3(DocumentState &st, uint8_t *buffer);
// p: place in buffer of the byte just read; returns the place of the first byte after the blocks.
// When the read-ahead has to end inside them (the input ended, or workBuffer has no room for a
// further block), returns -1 - n instead, n being the places from buffer[0] that hold bytes read.
int skipFormatBlocks(DocumentState &st, uint8_t *buffer, int p);

}  // namespace ztk
