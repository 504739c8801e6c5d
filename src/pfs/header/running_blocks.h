// The two running text blocks of the layout header as HF2 and HF1 records.
#pragma once

#include <cstdint>
#include <span>

#include "pfs/document_state.h"
#include "pfs/header/header_fields.h"

namespace ztk {

enum class RunningBlock { A, B };

// What tells the blocks apart inside their records.
struct BlockMarkers {
    uint8_t opening;   // hexadecimal parameter before the margins
    char mark[2];      // two characters after the placement value
    uint8_t closing;   // hexadecimal parameter of the closing HFX part
};

// A running block as the layout header holds it, read once for the records and for a summary.
struct RunningBlockFields {
    bool present = false;  // its first line has a length
    int lineCount = 0;     // 0, 1 or 2
    std::span<const uint8_t> lines[2];  // each its length's worth of its area, never more
    int16_t placement = 0;              // WRD layout: as stored; Gerbil: from its alignment letter
    uint8_t alignment = 0;              // Gerbil: the alignment letter as stored
    std::span<const uint8_t> style;     // Gerbil: the style text's area
    uint8_t attributes = 0;             // TYPE3: the byte as stored; Gerbil: from the style text
    uint16_t left = 0, right = 0;       // the margins its records carry
    BlockMarkers markers{};
};
RunningBlockFields readRunningBlock(DocFamily family, int16_t laterRelease, RunningBlock block,
                                    const HeaderRecord &header);

// Line kinds: the only line, the first of two, the second of two.
constexpr int ONLY_LINE = 1, FIRST_OF_TWO = 2, SECOND_OF_TWO = 3;

// Writes the block (HF2 for A, HF1 for B) when it has a first line. 0, or 4 when a write fails.
StatusCode writeRunningBlock(DocumentState &st, RunningBlock block, const HeaderRecord &header);
// Writes one line of a block: its parameters (kinds 1 and 2), attributes, text, HNL and the
// closing part (kinds 1 and 3).
void writeBlockLine(DocumentState &st, int kind, std::span<const uint8_t> text, int16_t placement,
                          uint8_t attributes, uint16_t leftMargin, uint16_t rightMargin,
                          const BlockMarkers &markers);
// Begin records of the attribute bits 0x01-0x10 that are set, in bit order.
void beginLineAttributes(DocumentState &st, uint8_t attributes);
// End records of the attributes begun, in table order.
void endLineAttributes(DocumentState &st);

}  // namespace ztk
