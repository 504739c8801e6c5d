// The local heap: each block's size counts against the conversion's capacity until it is freed.
#include "io/local_heap.h"

#include <cstdlib>
#include <cstring>

namespace ztk {
namespace {
// Each block carries its size in front of it, so freeLocal can give the budget back.
constexpr std::size_t BLOCK_HEADER = 16;
// And a word of room behind it, counted against nothing (local_heap.h).
constexpr std::size_t WORD_ROOM = 8;
}  // namespace

void *allocLocal(StreamState &st, std::size_t size) {
    ++st.hooks.allocCalls;
    if (st.hooks.failAlloc != 0 && st.hooks.allocCalls == st.hooks.failAlloc) return nullptr;
    if (size > st.heap.capacity - st.heap.inUse || st.heap.inUse > st.heap.capacity) return nullptr;
    uint8_t *raw = nullptr;
    LocalHeap &heap = st.heap;
    if (heap.spare[0] != nullptr && heap.spareSize[0] == size) {
        raw = heap.spare[0];
        heap.spare[0] = heap.spare[1];
        heap.spareSize[0] = heap.spareSize[1];
        heap.spare[1] = nullptr;
    } else if (heap.spare[1] != nullptr && heap.spareSize[1] == size) {
        raw = heap.spare[1];
        heap.spare[1] = nullptr;
    } else {
        raw = static_cast<uint8_t *>(std::malloc(size + BLOCK_HEADER + WORD_ROOM));
    }
    if (raw == nullptr) return nullptr;
    std::memcpy(raw, &size, sizeof size);
    st.heap.inUse += size;
    if (st.heap.inUse > st.heap.peak) st.heap.peak = st.heap.inUse;
    ++st.heap.blocksOut;
    return raw + BLOCK_HEADER;
}

void freeLocal(StreamState &st, void *block) {
    if (block == nullptr) return;
    auto *raw = static_cast<uint8_t *>(block) - BLOCK_HEADER;
    std::size_t size = 0;
    std::memcpy(&size, raw, sizeof size);
    st.heap.inUse -= size;
    --st.heap.blocksOut;
    // The newest blocks freed are the likeliest to be asked for again: the oldest goes.
    LocalHeap &heap = st.heap;
    if (heap.spare[1] != nullptr) std::free(heap.spare[1]);
    heap.spare[1] = heap.spare[0];
    heap.spareSize[1] = heap.spareSize[0];
    heap.spare[0] = raw;
    heap.spareSize[0] = size;
}

void releaseSpareBlock(StreamState &st) {
    for (uint8_t *&spare : st.heap.spare) {
        std::free(spare);
        spare = nullptr;
    }
    st.heap.spareSize = {};
}

}  // namespace ztk
