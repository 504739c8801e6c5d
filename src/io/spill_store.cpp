// The spill store: byte stacks whose moving upper half goes chunk by chunk to memory, then to a temporary file.
#include "io/spill_store.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "io/byte_runs.h"
#include "io/input_reader.h"
#include "io/local_heap.h"
#include "io/platform.h"

namespace ztk {
namespace {

// How often a name that was free when tested but taken when created is replaced by another.
constexpr int TEMP_NAME_TRIES = 100;

SpillBlock *blockAt(StreamState &st, int16_t number) {
    if (number < 0 || number >= static_cast<int16_t>(SPILL_TABLE_SIZE)) return nullptr;
    return st.spillTable[static_cast<std::size_t>(number)];
}

// Creates the block's temporary file, exclusively, under a name made from the output's: 0, or 8.
int16_t createChunkFile(StreamState &st, SpillBlock &block) {
    // The name is tested and the file then created exclusively: an existing file is never opened
    // for a new spill, nor emptied. Another conversion in the same directory (its clock reads the
    // same) may take the name between the test and the creation: then a further name is tried.
    for (int tries = 0; block.handle < 0; ++tries) {
        if (tries == TEMP_NAME_TRIES || makeTempName(st, st.spillNamePath, block.name) != 0)
            return recordStatus(st, ZTKF_NO_WORK_BLOCK);
        block.handle = createExclusive(st, block.name);
        if (block.handle == -1) return recordStatus(st, ZTKF_NO_WORK_BLOCK);
        if (block.handle == NAME_TAKEN) block.handle = -1;
    }
    return 0;
}

// Closes and deletes the block's temporary file, if it has one.
void dropChunkFile(StreamState &st, SpillBlock &block) {
    if (block.handle < 0) return;
    closeFile(st, block.handle);
    deleteFile(st, block.name);
    block.handle = -1;
}

// Makes room in held for one more chunk of n bytes within the spill store's memory budget: false
// when the budget (or the system) has none. The room grows by doubling, never past the budget, so
// the memory of all blocks together stays within it.
bool roomInMemory(StreamState &st, std::vector<uint8_t> &held, std::size_t n) {
    const std::size_t before = held.capacity();
    if (before - held.size() >= n) return true;
    const std::size_t budget = st.hooks.spillMemory;
    const std::size_t free = budget > st.spillHeldBytes ? budget - st.spillHeldBytes : 0;
    const std::size_t need = held.size() + n;
    const std::size_t grown = std::min(std::max(need, 2 * before), before + free);
    if (grown < need) return false;
    try {
        held.reserve(grown);
    } catch (const std::exception &) {
        return false;  // no memory after all: the chunk goes to the file
    }
    st.spillHeldBytes += held.capacity() - before;
    st.spillHeldPeak = std::max(st.spillHeldPeak, st.spillHeldBytes);
    return true;
}

// Moves the moving part (indices half to capacity - 1) out as the next chunk: into memory while
// the block has no file and the budget has room, else into the file.
int16_t storeChunk(StreamState &st, SpillBlock &block, std::vector<uint8_t> &held) {
    // The count has 16 bits: one more chunk would wrap it, write over the lowest chunk and lose
    // it (and a count of 0 would tell the pops that none is stored). The block fails instead, as
    // when no file can be made for it.
    if (block.chunksStored == UINT16_MAX) return recordStatus(st, ZTKF_NO_WORK_BLOCK);
    const uint16_t slot = block.chunksStored++;
    const uint8_t *chunk = block.data + block.half;
    if (slot < block.chunksHeld) {
        // A slot in memory that a pop emptied: it is written again in place.
        std::memcpy(held.data() + static_cast<std::size_t>(slot) * block.half, chunk, block.half);
        return 0;
    }
    if (block.handle < 0 && roomInMemory(st, held, block.half)) {
        held.insert(held.end(), chunk, chunk + block.half);
        ++block.chunksHeld;
        return 0;
    }
    if (block.handle < 0) {
        if (const int16_t status = createChunkFile(st, block); status != 0) return status;
    }
    const long at = static_cast<long>(slot - block.chunksHeld) * block.half;
    const long n = writeFileAt(st, block.handle, chunk, block.half, at);
    if (n != static_cast<long>(block.half)) return recordStatus(st, ZTKF_WRITE_FAILED);
    return 0;
}

// Brings the last chunk back into the moving part.
bool loadChunk(StreamState &st, SpillBlock &block, const std::vector<uint8_t> &held) {
    const uint16_t slot = --block.chunksStored;
    if (slot < block.chunksHeld) {
        std::memcpy(block.data + block.half, held.data() + static_cast<std::size_t>(slot) * block.half, block.half);
        return true;
    }
    const long at = static_cast<long>(slot - block.chunksHeld) * block.half;
    const bool ok = readFileAt(st, block.handle, block.data + block.half, block.half, at) ==
                    static_cast<long>(block.half);
    // With its last chunk back the file goes; a later spill makes a new one.
    if (slot == block.chunksHeld) dropChunkFile(st, block);
    return ok;
}

}  // namespace

int16_t spillCreate(StreamState &st, uint16_t size) {
    if (st.spillOpenCount >= static_cast<int16_t>(SPILL_TABLE_SIZE)) return -1;
    void *raw = nullptr;
    int reached = size;
    for (; reached > 0; reached -= 128) {
        raw = allocLocal(st, sizeof(SpillBlock) + static_cast<std::size_t>(reached) + 16);
        if (raw != nullptr) break;
    }
    if (raw == nullptr) return -1;
    auto *block = new (raw) SpillBlock;
    block->data = static_cast<uint8_t *>(raw) + sizeof(SpillBlock);
    block->half = static_cast<uint16_t>(reached / 2);
    block->capacity = static_cast<uint16_t>(2 * block->half);

    int16_t number = st.spillOpenCount;
    for (int16_t i = 0; i < st.spillOpenCount; ++i) {
        if (st.spillTable[static_cast<std::size_t>(i)] == nullptr) {
            number = i;
            break;
        }
    }
    st.spillTable[static_cast<std::size_t>(number)] = block;
    ++st.spillOpenCount;
    return number;
}

int16_t spillPush(StreamState &st, uint8_t byte, int16_t number) {
    SpillBlock *block = blockAt(st, number);
    if (block == nullptr || block->failed) return 0;
    ++block->top;
    if (block->top >= block->capacity) {
        const int16_t status = storeChunk(st, *block, st.spillHeld[static_cast<std::size_t>(number)]);
        block->top = block->half;
        if (status != 0) {
            block->failed = 1;  // what it held is gone: it must deliver nothing more
            return status;
        }
    }
    block->data[block->top] = byte;
    return 0;
}

int spillPop(StreamState &st, int16_t number) {
    SpillBlock *block = blockAt(st, number);
    if (block == nullptr || block->failed || block->top == 0) return -1;
    const uint16_t taken = block->top;
    const uint8_t byte = block->data[taken];
    --block->top;
    if (taken <= block->half && block->chunksStored > 0) {
        if (!loadChunk(st, *block, st.spillHeld[static_cast<std::size_t>(number)])) {
            block->failed = 1;
            recordStatus(st, ZTKF_READ_FAILED);
            return -1;
        }
        block->top = static_cast<uint16_t>(block->capacity - 1);
    }
    return byte;
}

void spillPushBytes(StreamState &st, const uint8_t *bytes, std::size_t count, int16_t number) {
    SpillBlock *block = blockAt(st, number);
    std::size_t i = 0;
    while (block != nullptr && !block->failed && i < count) {
        // The pushes short of the capacity stay in memory; the one that reaches it stores a chunk.
        const int room = block->capacity - 1 - block->top;
        const std::size_t n = room <= 0 ? 0 : std::min(static_cast<std::size_t>(room), count - i);
        std::memcpy(block->data + block->top + 1, bytes + i, n);
        block->top = static_cast<uint16_t>(block->top + n);
        i += n;
        if (i < count) spillPush(st, bytes[i++], number);
    }
}

std::size_t spillPopInMemory(StreamState &st, uint8_t *destination, std::size_t max, int16_t number) {
    SpillBlock *block = blockAt(st, number);
    if (block == nullptr || block->failed) return 0;
    // The pop of index half or lower brings the last chunk back, when there is one.
    const uint16_t lowest = block->chunksStored > 0 ? static_cast<uint16_t>(block->half + 1) : 1;
    if (block->top < lowest) return 0;
    const std::size_t available = static_cast<std::size_t>(block->top - lowest + 1);
    const std::size_t n = available < max ? available : max;
    copyReversed(destination, block->data + block->top + 1, n);
    block->top = static_cast<uint16_t>(block->top - n);
    return n;
}

std::size_t spillMemoryRoom(StreamState &st, int16_t number) {
    const SpillBlock *block = blockAt(st, number);
    return block == nullptr || block->capacity == 0 ? 0 : block->capacity - 1u;
}

int16_t spillClose(StreamState &st, int16_t number) {
    SpillBlock *block = blockAt(st, number);
    if (block == nullptr) return 0;
    dropChunkFile(st, *block);
    if (std::vector<uint8_t> &held = st.spillHeld[static_cast<std::size_t>(number)]; held.capacity() != 0) {
        st.spillHeldBytes -= held.capacity();
        std::vector<uint8_t>().swap(held);
    }
    block->~SpillBlock();
    freeLocal(st, block);
    st.spillTable[static_cast<std::size_t>(number)] = nullptr;
    --st.spillOpenCount;
    return 0;
}

void spillCloseAll(StreamState &st) {
    for (std::size_t i = 0; i < SPILL_TABLE_SIZE; ++i)
        if (st.spillTable[i] != nullptr) spillClose(st, static_cast<int16_t>(i));
}

}  // namespace ztk
