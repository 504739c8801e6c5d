// The text body's state: the line being written, commands, format blocks and attributes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "stream/records.h"

namespace ztk {

constexpr std::size_t COMMAND_TEXT_SIZE = 260;
constexpr std::size_t TAKE_BACK_AREA_SIZE = 250;
constexpr std::size_t COMMAND_NAME_AREA_SIZE = 16;

struct TextState {
    // --- main loop and control bytes
    int16_t lineColumn = 0;
    int16_t lineStartDue = 0;
    int16_t endOfText = 0;
    int16_t pageLine = 1;
    int16_t recordClosed = 0;
    CodeId dispatchedCode = 0;
    std::array<uint8_t, COMMAND_TEXT_SIZE> commandText{};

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
