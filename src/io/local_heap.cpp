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

namespace {
// The request's turn with the fault hook and the budget: whether a block of size may be handed out.
bool admits(StreamState &st, std::size_t size) {
    ++st.hooks.allocCalls;
    if (st.hooks.failAlloc != 0 && st.hooks.allocCalls == st.hooks.failAlloc) return false;
    return size <= st.heap.capacity - st.heap.inUse && st.heap.inUse <= st.heap.capacity;
}
// A block of size handed out: it counts against the budget until it is given back.
void countOut(LocalHeap &heap, std::size_t size) {
    heap.inUse += size;
    if (heap.inUse > heap.peak) heap.peak = heap.inUse;
    ++heap.blocksOut;
}
}  // namespace

void *allocLocal(StreamState &st, std::size_t size) {
    if (!admits(st, size)) return nullptr;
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
    countOut(st.heap, size);
    return raw + BLOCK_HEADER;
}

bool chargeLocal(StreamState &st, std::size_t size) {
    if (!admits(st, size)) return false;
    countOut(st.heap, size);
    return true;
}

void dischargeLocal(StreamState &st, std::size_t size) {
    st.heap.inUse -= size;
    --st.heap.blocksOut;
}

void freeLocal(StreamState &st, void *block) {
    if (block == nullptr) return;
    auto *raw = static_cast<uint8_t *>(block) - BLOCK_HEADER;
    std::size_t size = 0;
    std::memcpy(&size, raw, sizeof size);
    dischargeLocal(st, size);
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
