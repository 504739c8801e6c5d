// What recognition and the layout header set for the whole text: family, margins, page, tabs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pfs/family.h"

namespace ztk {

constexpr std::size_t TAB_ENTRIES = 256;
constexpr std::size_t TAB_SET_BYTES = 20;  // one bit per column 0-159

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
};

}  // namespace ztk
