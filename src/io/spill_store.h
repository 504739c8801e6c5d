// The spill store: numbered byte stacks of any depth, their upper parts moved to temporary files.
#pragma once

#include <cstdint>
#include <string>

#include "entry/conversion_state.h"

namespace ztk {

struct SpillBlock {
    uint8_t *data = nullptr;  // size + 16 bytes; index 0 never used
    uint16_t top = 0;
    uint16_t chunksOnDisk = 0;
    uint16_t half = 0;
    uint16_t capacity = 0;
    int16_t failed = 0;  // a chunk could not be stored or read back; the block then delivers nothing more
    std::string name;    // temporary file, valid while chunksOnDisk > 0
};

// Opens a block for about size bytes; its number, or -1 (74 open, or no memory).
int16_t spillCreate(ConversionState &st, uint16_t size);
// Pushes the byte; 0, or the status recorded when its chunk could not be stored (8 or 4).
int16_t spillPush(ConversionState &st, uint8_t byte, int16_t number);
// Pops the last byte pushed (0-255); -1 when empty or when a chunk could not be read back (2 recorded).
int spillPop(ConversionState &st, int16_t number);
// Deletes the block's file, releases the block. Returns 0.
int16_t spillClose(ConversionState &st, int16_t number);
// Closes every open block (the end of a conversion, on any path).
void spillCloseAll(ConversionState &st);

}  // namespace ztk
