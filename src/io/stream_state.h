// The byte layer's own state: files, the local heap, the reader, the writer and the spill store.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ztk08f/ztkf.h"

namespace ztk {

// Byte reads answer 0-255, or -1 for no byte.
constexpr int NO_BYTE = -1;

constexpr std::size_t SPILL_TABLE_SIZE = 74;
constexpr std::size_t DEFAULT_HEAP_CAPACITY = 64 * 1024;
constexpr std::size_t DEFAULT_SPILL_MEMORY = 1024 * 1024;

struct SpillBlock;

struct ClockReading {
    int minute = 0;     // 0-59
    int second = 0;     // 0-59
    int hundredth = 0;  // 0-99
};
using ClockFunction = ClockReading (*)(void *context);

// What tests may change about the platform a conversion sees. ZTKF uses the defaults.
struct PlatformHooks {
    std::size_t heapCapacity = DEFAULT_HEAP_CAPACITY;
    // What the spill store may keep of its chunks in memory, all blocks together, before it
    // writes temporary files; 0 puts every chunk in a file.
    std::size_t spillMemory = DEFAULT_SPILL_MEMORY;
    ClockFunction clock = nullptr;  // null: the system clock
    void *clockContext = nullptr;
    // The k-th call of a kind fails (1-based); 0 never. The counters count every call.
    long failAlloc = 0, failOpen = 0, failRead = 0, failWrite = 0, failSeek = 0;
    long cancelProgressAt = 0;  // the k-th callback call is answered -1
    // Every fast path off: each routine that takes many bytes at once leaves them to the
    // byte-at-a-time path it stands for, which the tests hold the fast paths to. ZTKF never sets it.
    bool referencePaths = false;
    long allocCalls = 0, openCalls = 0, readCalls = 0, writeCalls = 0, seekCalls = 0,
         progressCalls = 0;
    // Local-heap blocks still out when the call ended, after everything it held was released: a
    // block counted here was lost.
    std::size_t blocksOut = 0;
    std::size_t heapPeak = 0;  // the most bytes of the local heap in use at once
    std::size_t spillMemoryPeak = 0;  // the most bytes the spill store held in memory at once
};

// The budgeted local heap: blocks come from the system, their sizes count against a capacity.
struct LocalHeap {
    std::size_t capacity = DEFAULT_HEAP_CAPACITY;
    std::size_t inUse = 0;
    std::size_t peak = 0;  // the most inUse ever reached
    std::size_t blocksOut = 0;
    // The last blocks freed, kept for the next requests of their sizes (a rewrite opens and
    // closes a spill block for each line): counted against nothing, released with the state.
    // Place 0 holds the newer.
    std::array<uint8_t *, 2> spare{};
    std::array<std::size_t, 2> spareSize{};
};

// An input that is no file the conversion opened: bytes in memory, or a caller's descriptor read
// at positions of its own, so that the caller's offset stays where it was. Its handle is
// BORROWED_INPUT; closing it releases nothing.
struct BorrowedInput {
    const uint8_t *data = nullptr;  // the bytes, or null for the descriptor
    uint64_t size = 0;
    int fd = -1;
    uint64_t position = 0;
};
constexpr int BORROWED_INPUT = 0x7FFF0000;

// Called by the single-byte reader each time the bytes it counted reach a step.
using ProgressStepHook = void (*)(void *context);

struct StreamState {
    StreamState() = default;
    StreamState(const StreamState &) = delete;
    StreamState &operator=(const StreamState &) = delete;
    ~StreamState();  // releases whatever a path left open (src/io/stream_state.cpp)
    void releaseStreams();  // the same, at once; the state can still be inspected afterwards

    PlatformHooks hooks;
    LocalHeap heap;

    // --- status: the first failure, sticky, and the request to stop
    int16_t firstStatus = 0;
    int16_t stopRequested = 0;

    // --- bytes counted for progress. 32 bits, so that a step stays a hundredth of the file for
    // inputs of any size: in 16 bits the step wrapped from 6,553,600 bytes on, the hundred steps
    // ran out early and the callback, through which a host stops a conversion, was not called again.
    uint32_t bytesPerStep = 1;
    uint32_t byteAccumulator = 0;
    ProgressStepHook progressStepHook = nullptr;
    void *progressStepContext = nullptr;

    // --- input reader
    int inputHandle = -1;
    BorrowedInput borrowed;
    uint16_t bufferSize = 0;
    uint8_t *inputBuffer = nullptr;
    std::size_t readPosition = 0;
    std::size_t dataEnd = 0;
    uint8_t *pushBackStack = nullptr;
    uint16_t pushBackCapacity = 0;
    uint16_t pushBackDepth = 0;
    int16_t overflowBlock = -1;
    int16_t pastEndCount = 0;
    int lastRealCount = 0;  // bytes of the last readBytes call that came from the input
    bool inputFailed = false;  // a refill failed: the reader delivers no further input byte

    // --- output writer
    int outputHandle = -1;
    std::array<uint8_t *, 2> outputBuffers{};
    int currentBuffer = 0;
    std::size_t writePosition = 0;
    std::size_t bufferEnd = 0;
    std::array<bool, 2> pendingBuffer{};
    uint32_t bytesWritten = 0;
    // The bytes taken back from the output so far (each unwriteByte and dropLastBytes adds what
    // it takes). A reader that keeps places of the output between calls holds them while this
    // count stays: the bytes there stand as they were, since nothing else changes written bytes
    // without taking back.
    uint32_t bytesTakenBack = 0;
    // The file may hold more than bytesWritten at the end: a take-back moved its position back
    // over written bytes, or a write failed. Until then its length is what was written.
    bool outputMayNeedCut = false;
    // A write of the output failed (4 recorded): the one answer of every writer, sticky.
    bool writeFailed = false;

    // --- spill store: its temporary files go in the directory of this path (the output's)
    std::string spillNamePath = "ZTK99INT.TMP";
    std::array<SpillBlock *, SPILL_TABLE_SIZE> spillTable{};
    int16_t spillOpenCount = 0;
    // The chunks each block keeps in memory, by block number, outside the local heap: their
    // capacities together stay within hooks.spillMemory.
    std::array<std::vector<uint8_t>, SPILL_TABLE_SIZE> spillHeld{};
    std::size_t spillHeldBytes = 0;
    std::size_t spillHeldPeak = 0;
};

}  // namespace ztk
