// The record of one conversion, created fresh per call: the byte layer's state, the format's
// state, and the options, progress and driver fields of the entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pfs/document_state.h"
#include "ztk08f/ztkf.h"

namespace ztk {

// Each part is its layer's own: the byte layer's routines take StreamState, the format's
// DocumentState or a part of it; only the entry's take the whole record.
struct ConversionState : DocumentState {
    ConversionState();  // the single-byte reader's progress steps come here (conversion_state.cpp)
    ConversionState(const ConversionState &) = delete;
    ConversionState &operator=(const ConversionState &) = delete;
    ~ConversionState();  // releases whatever a path left open
    void releaseAll();   // the same, at once; the state can still be inspected afterwards

    // --- options and arguments
    ProgressCallback progressCallback = nullptr;
    // A callback with the caller's context, taken instead of progressCallback when set; it stops
    // the conversion by answering -1 as that one does.
    int16_t (*progressFunction)(void *context, int16_t percent) = nullptr;
    void *progressContext = nullptr;
    std::string inputPath;
    uint16_t optionFlags = 0x0001;
    std::string outputName = "ZTK99INT.TMP";
    std::string definitionListName = "ZTKDEF.LST";
    std::string exceptionListName = "EXCEPT.LST";
    std::string versionDigit = "0";
    std::string optionRText;

    // --- progress reporting (the bytes are counted in StreamState)
    int16_t percentReported = 0;
    int16_t stepCount = 0;

    // --- driver
    uint8_t *workBuffer = nullptr;
    bool streamsSetUp = false;  // from here on, a shortage of memory is a work block's (8), not -1
};

}  // namespace ztk
