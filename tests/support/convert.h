// Runs a whole conversion of a document given as bytes, and picks the text part out of a stream.
#pragma once

#include <cstdint>
#include <string>

#include "ztk08f/ztkf.h"

namespace ztk::test {

struct Conversion {
    int16_t status;
    std::string output;  // the whole output file; empty when none was made
};

// Writes document to a file in a temporary directory and converts it into another file there,
// through the same path as the exported entry point (empty version text).
Conversion convert(const std::string &document, ProgressCallback cb = nullptr);

// The stream after the records of the layout header: DID, ERJ, RSM, SFL, STP, SBP, TBT, STB, NTB,
// HF2 and HF1 (each up to and including the RS of its HFX record), PWV and PDV. They are taken
// from the start only, each at most once and in this order, so a record of the same code that
// the text itself writes (an RSM from a format block, an NTB of the line handling) stays.
std::string textPart(const std::string &stream);

}  // namespace ztk::test
