// The conversion's small budgeted heap: fixed blocks whose sizes count against a capacity.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/stream_state.h"

namespace ztk {

// A block of size bytes, or null when the heap cannot supply it. Eight bytes behind every block
// belong to it too, uncounted, so that a copy that stores whole words may end in them; what lands
// there is never read.
void *allocLocal(StreamState &st, std::size_t size);
void freeLocal(StreamState &st, void *block);
// Gives the system the blocks freeLocal keeps for reuse (the state's release does it).
void releaseSpareBlock(StreamState &st);

// Owns one block of the local heap for a scope.
class LocalBlock {
public:
    LocalBlock(StreamState &st, std::size_t size)
        : st_(st), data_(static_cast<uint8_t *>(allocLocal(st, size))) {}
    ~LocalBlock() { freeLocal(st_, data_); }
    LocalBlock(const LocalBlock &) = delete;
    LocalBlock &operator=(const LocalBlock &) = delete;
    explicit operator bool() const { return data_ != nullptr; }
    uint8_t *get() const { return data_; }

private:
    StreamState &st_;
    uint8_t *data_;
};

}  // namespace ztk
