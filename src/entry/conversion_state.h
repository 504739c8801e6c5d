// The one record of a conversion: every field any routine reads or writes, created fresh per call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ztk08f/ztkf.h"

namespace ztk {

enum DocFamily : int16_t { FAMILY_WRD = 0, FAMILY_TYPE3 = 1, FAMILY_GERBIL = 2 };

// Three code letters packed into 16 bits (see src/stream/records.h).
using CodeId = uint16_t;

// Byte reads answer 0-255, or -1 for no byte.
constexpr int NO_BYTE = -1;

constexpr std::size_t WORK_BUFFER_SIZE = 2048;
constexpr std::size_t COMMAND_TEXT_SIZE = 260;
constexpr std::size_t TAB_ENTRIES = 256;
constexpr std::size_t TAB_SET_BYTES = 20;  // one bit per column 0-159
constexpr std::size_t SPILL_TABLE_SIZE = 74;
constexpr std::size_t LOOK_BACK_AREA_SIZE = 41;
constexpr std::size_t TAKE_BACK_AREA_SIZE = 250;
constexpr std::size_t COMMAND_NAME_AREA_SIZE = 16;
constexpr std::size_t DEFAULT_HEAP_CAPACITY = 64 * 1024;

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
};

// The budgeted local heap: blocks come from the system, their sizes count against a capacity.
struct LocalHeap {
    std::size_t capacity = DEFAULT_HEAP_CAPACITY;
    std::size_t inUse = 0;
    std::size_t peak = 0;  // the most inUse ever reached
    std::size_t blocksOut = 0;
    // The last block freed, kept for the next request of its size (a rewrite opens and closes a
    // spill block for each line): counted against nothing, released with the state.
    uint8_t *spare = nullptr;
    std::size_t spareSize = 0;
};

struct ConversionState {
    ConversionState() = default;
    ConversionState(const ConversionState &) = delete;
    ConversionState &operator=(const ConversionState &) = delete;
    ~ConversionState();  // releases whatever a path left open (src/entry/conversion_state.cpp)
    void releaseAll();   // the same, at once; the state can still be inspected afterwards

    PlatformHooks hooks;
    LocalHeap heap;

    // --- options and arguments
    ProgressCallback progressCallback = nullptr;
    std::string inputPath;
    uint16_t optionFlags = 0x0001;
    std::string outputName = "ZTK99INT.TMP";
    std::string definitionListName = "ZTKDEF.LST";
    std::string exceptionListName = "EXCEPT.LST";
    std::string versionDigit = "0";
    std::string optionRText;

    // --- recognition
    DocFamily family = FAMILY_WRD;
    int16_t laterRelease = 0;
    std::array<uint8_t, 4> lineEndBytes{};

    // --- progress
    int16_t percentReported = 0;
    // 32 bits, so that a step stays a hundredth of the file for inputs of any size: in 16 bits
    // the step wrapped from 6,553,600 bytes on, the hundred steps ran out early and the callback,
    // through which a host stops a conversion, was not called again.
    uint32_t bytesPerStep = 1;
    uint32_t byteAccumulator = 0;
    int16_t stepCount = 0;
    int16_t stopRequested = 0;

    // --- status
    int16_t firstStatus = 0;

    // --- input reader
    int inputHandle = -1;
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
    // The file may hold more than bytesWritten at the end: a take-back moved its position back
    // over written bytes, or a write failed. Until then its length is what was written.
    bool outputMayNeedCut = false;

    // --- spill store
    std::array<SpillBlock *, SPILL_TABLE_SIZE> spillTable{};
    int16_t spillOpenCount = 0;

    // --- driver
    uint8_t *workBuffer = nullptr;

    // --- main loop and control bytes
    int16_t lineColumn = 0;
    int16_t lineStartDue = 0;
    int16_t endOfText = 0;
    int16_t pageLine = 1;
    int16_t linesPerPage = 66;
    int16_t recordClosed = 0;
    CodeId dispatchedCode = 0;
    std::array<uint8_t, COMMAND_TEXT_SIZE> commandText{};

    // --- page geometry and tabs
    int16_t leftMargin = 0;
    int16_t currentLeftMargin = 0;
    int16_t lineWidth = 0;
    int16_t tabCount = 0;
    std::array<int16_t, TAB_ENTRIES> tabGaps{};
    std::array<char, TAB_ENTRIES> tabKinds{};  // 'D' decimal, 'N' normal, 0 never filled

    // --- line structure
    int16_t lineSpacing = 2;
    int16_t currentSpacing = 2;
    int16_t wideSpacing = 0;
    int16_t spacingState = 0;
    int16_t spacingChangeDue = 0;
    int16_t lineEndRewriteAllowed = 0;
    uint8_t lineByte = 0;
    uint8_t alignmentTestAllowed = 0;
    int16_t alignedLineOpen = 0;
    int16_t forceHardLineEnd = 0;
    std::array<uint8_t, LOOK_BACK_AREA_SIZE> lookBackArea{};

    // --- indentation
    // The output's length when the header phase ended. A running block's lines end with HNL
    // records of their own before it, which the tab-table rewrite must not take for the text's.
    uint32_t textOutputStart = 0;
    int16_t lineIndent = 0;
    int16_t previousIndent = 0;
    int16_t indentOpen = 0;
    int16_t indentAsMargin = 0;
    int16_t indentAsTabs = 0;
    int16_t tabWalkColumn = 0;
    int16_t tabWalkIndex = 0;
    int16_t tabSegmentStart = 0;
    int16_t tabSegmentEnd = 0;

    // --- format blocks
    uint16_t lineSpacingValue = 1;

    // --- character attributes
    std::array<int16_t, 10> attributeActive{};  // by row of attributeTable; begin rows only
    uint8_t attributeChar = 0;
    std::array<uint8_t, 2> lookAhead{};
    std::array<uint8_t, TAKE_BACK_AREA_SIZE> takeBackArea{};
    std::array<uint8_t, COMMAND_NAME_AREA_SIZE> commandNameArea{};
};

}  // namespace ztk
