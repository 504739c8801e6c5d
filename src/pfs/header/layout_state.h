// What recognition and the layout header set for the whole text: family, margins, page, tabs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pfs/family.h"

namespace ztk {

constexpr std::size_t TAB_ENTRIES = 256;
constexpr std::size_t TAB_SET_BYTES = 20;  // one bit per column 0-159

// A ruler block's stop lists (its two counts and the columns, as they stand in the block) and
// what merging them gave: the first entries of the tab table, the last column merged, the set of
// the stops and its parameters as the records write them (and a word's room past them). Kept for
// the last rulers with short lists, so that a ruler met again need not merge and format anew.
constexpr std::size_t RULER_MEMO_KEY_BYTES = 16;
struct RulerMemo {
    std::array<uint64_t, 2> key{};  // the key's bytes as the first places of two words, then 0
    uint8_t merged = 0;             // entries merged; 0 with no key kept
    int16_t previous = 0;
    std::array<char, RULER_MEMO_KEY_BYTES> kinds{};
    std::array<int16_t, RULER_MEMO_KEY_BYTES> gaps{};
    std::array<uint8_t, TAB_SET_BYTES> set{};
    std::array<uint8_t, 3 * TAB_SET_BYTES + 8> params{};
};

struct LayoutState {
    // --- recognition
    DocFamily family = FAMILY_WRD;
    int16_t laterRelease = 0;
    std::array<uint8_t, 4> lineEndBytes{};

    // --- page geometry
    int16_t linesPerPage = 66;
    int16_t leftMargin = 0;
    int16_t currentLeftMargin = 0;
    int16_t lineWidth = 0;

    // --- tabs
    int16_t tabCount = 0;
    std::array<int16_t, TAB_ENTRIES> tabGaps{};
    std::array<char, TAB_ENTRIES> tabKinds{};  // 'D' decimal, 'N' normal, 0 never filled
    // The bit set of the stops in force and its parameters as the records write them (and a
    // word's room past them), kept by the changes of the table that know it (a ruler block, an
    // inserted stop) so that the next record need not add up the gaps and format them again;
    // valid only while tabSetKnown, which whatever else sets the table leaves 0.
    std::array<uint8_t, TAB_SET_BYTES> knownTabSet{};
    std::array<uint8_t, 3 * TAB_SET_BYTES + 8> knownTabParams{};
    uint8_t tabSetKnown = 0;
    // The rulers met last (format_blocks.cpp), written over in turn.
    std::array<RulerMemo, 2> rulerMemos{};
    uint8_t nextRulerMemo = 0;
};

}  // namespace ztk
