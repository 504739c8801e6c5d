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
// For a block the caller holds in memory of its own (a small scratch list on its stack): the
// heap answers and counts it exactly as allocLocal would a block of size, fault hook, budget,
// peak and blocks out included, so statuses stay those of a heap block. Whether it may be used;
// dischargeLocal gives the budget back, as freeLocal does for allocLocal's.
bool chargeLocal(StreamState &st, std::size_t size);
void dischargeLocal(StreamState &st, std::size_t size);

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

// Holds one charge of chargeLocal for a scope.
class LocalCharge {
public:
    LocalCharge(StreamState &st, std::size_t size) : st_(st), size_(size), held_(chargeLocal(st, size)) {}
    ~LocalCharge() {
        if (held_) dischargeLocal(st_, size_);
    }
    LocalCharge(const LocalCharge &) = delete;
    LocalCharge &operator=(const LocalCharge &) = delete;
    explicit operator bool() const { return held_; }

private:
    StreamState &st_;
    std::size_t size_;
    bool held_;
};

}  // namespace ztk
