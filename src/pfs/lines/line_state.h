// The line structure carried from one line start to the next: spacing, alignment, indentation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ztk {

constexpr std::size_t LOOK_BACK_AREA_SIZE = 41;
// The leading tab gaps a remembered tab entry (LineState::TabEntryMemo) keeps.
constexpr std::size_t TAB_MEMO_GAPS = 32;

struct LineState {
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
    // The output's length when the header phase ended. A running block's lines end with HNL
    // records of their own before it, which the tab-table rewrite must not take for the text's.
    uint32_t textOutputStart = 0;

    // --- indentation
    int16_t lineIndent = 0;
    int16_t previousIndent = 0;
    int16_t indentOpen = 0;
    int16_t indentAsMargin = 0;
    int16_t indentAsTabs = 0;
    int16_t tabWalkColumn = 0;
    int16_t tabWalkIndex = 0;
    int16_t tabSegmentStart = 0;
    int16_t tabSegmentEnd = 0;
    // Where the last tab-table rewrite done in place left its paragraph, for the next one to look
    // back only over what was written since: the output's place of the paragraph's H (its new
    // table follows HNL RS), the output's length then and the writer's bytesTakenBack then.
    struct RewriteMark {
        bool set = false;
        uint32_t lineEnd = 0;
        uint32_t end = 0;
        uint32_t takenBack = 0;
    } rewriteMark;

    // --- decimal stops
    // The last walk of the tab table to a column within its first TAB_MEMO_GAPS entries
    // (line_records.cpp): the column, and the tab count and those gaps as the walk read them. A
    // walk to that column over the same count and gaps finds the same entry, so a look that finds
    // them unchanged takes the entry without the walk. The column is the left margin's and the
    // line column's sum, so a change of table, count or margin shows in what is kept here, and
    // no routine that changes them has to tell of it.
    struct TabEntryMemo {
        bool set = false;
        int16_t column = 0;
        int16_t tabCount = 0;
        int16_t entry = -1;
        std::array<int16_t, TAB_MEMO_GAPS> gaps{};
    } tabEntryMemo;
};

}  // namespace ztk
