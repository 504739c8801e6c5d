// The spill store: numbered byte stacks of any depth, their upper parts moved to memory, then to temporary files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/stream_state.h"

namespace ztk {

// The block's record lives in the local heap with its bytes; its size counts against that heap's
// budget, so a field added here changes what the heap answers in a tight budget.
struct SpillBlock {
    uint8_t *data = nullptr;  // size + 16 bytes; index 0 never used
    uint16_t top = 0;
    // Chunks moved out of data, in slots 0 up: the lowest chunksHeld slots in memory
    // (st.spillHeld), the ones above them in the file.
    uint16_t chunksStored = 0;
    uint16_t half = 0;
    uint16_t capacity = 0;
    int16_t failed = 0;  // a chunk could not be stored or read back; the block then delivers nothing more
    uint16_t chunksHeld = 0;
    // The temporary file, open from the write of its first chunk until its last chunk is back
    // (or the block closes): never reopened by name, so nothing can empty it in between.
    int handle = -1;
    std::string name;  // the file's name, valid while handle >= 0
};

// Opens a block for about size bytes; its number, or -1 (74 open, or no memory).
int16_t spillCreate(StreamState &st, uint16_t size);
// Pushes the byte; 0, or the status recorded when its chunk could not be stored (8 or 4).
int16_t spillPush(StreamState &st, uint8_t byte, int16_t number);
// Pops the last byte pushed (0-255); -1 when empty or when a chunk could not be read back (2 recorded).
int spillPop(StreamState &st, int16_t number);
// Pushes bytes[0] to bytes[count - 1], in this order, as spillPush of each would.
void spillPushBytes(StreamState &st, const uint8_t *bytes, std::size_t count, int16_t number);
// Pops up to max bytes into destination, the last pushed first, as spillPop of each would, but
// stops short of a pop that has to bring a chunk back (spillPop then takes it).
// Returns the number popped.
std::size_t spillPopInMemory(StreamState &st, uint8_t *destination, std::size_t max, int16_t number);
// How many bytes pushed onto the empty block stay in its own memory: the push after them stores a chunk.
std::size_t spillMemoryRoom(StreamState &st, int16_t number);
// Deletes the block's file, releases the block. Returns 0.
int16_t spillClose(StreamState &st, int16_t number);
// Closes every open block (the end of a conversion, on any path).
void spillCloseAll(StreamState &st);

}  // namespace ztk
