// Bit sets of tab columns and the parameters of the NTB record.
#include "pfs/header/tab_sets.h"

#include <algorithm>
#include <array>

#include "io/output_writer.h"
#include "stream/records.h"

namespace ztk {
namespace {
constexpr int NTB_FILLER_PARAMS = 12;
constexpr int NTB_PAIR_BYTES = 20;
constexpr char DECIMAL_STOP = 'D';
}  // namespace

void addTabColumn(TabSet &set, int column) {
    if (column < 0 || column >= TAB_SET_COLUMNS) return;
    set[static_cast<std::size_t>(column / 8)] |= static_cast<uint8_t>(0x80 >> (column % 8));
}

TabSet tabSetOfState(const LayoutState &st) {
    TabSet set{};
    const int count = std::clamp<int>(st.tabCount, 0, static_cast<int>(TAB_ENTRIES));
    int16_t column = 0;
    for (int i = 0; i + 1 < count; ++i) {
        column = static_cast<int16_t>(column + st.tabGaps[static_cast<std::size_t>(i)]);
        addTabColumn(set, column);
    }
    return set;
}

uint8_t decimalPairByte(const LayoutState &st, int m) {
    if (2 * m >= st.tabCount) return 0;
    uint8_t pair = 0;
    if (st.tabKinds[static_cast<std::size_t>(2 * m)] == DECIMAL_STOP) pair += 0x30;
    if (st.tabKinds[static_cast<std::size_t>(2 * m + 1)] == DECIMAL_STOP) pair += 0x03;
    return pair;
}

void writeTabSetParams(StreamState &st, const TabSet &set) {
    for (uint8_t byte : set) writeHexParam(st, byte, 1);
}

void writeNtbParams(DocumentState &st, const TabSet &set) {
    // Every rewritten tab table writes one: its parameters are formatted first, then written at once.
    constexpr std::size_t PARAMS = TAB_SET_BYTES + NTB_FILLER_PARAMS + NTB_PAIR_BYTES;
    // Each parameter is stored as a whole word, whose places past its three the next one overwrites.
    std::array<uint8_t, 3 * PARAMS + sizeof(ByteWord)> text{};
    std::size_t at = 0;
    const auto add = [&text, &at](uint8_t value) {
        storeWord(text.data() + at, HEX_PARAM_WORDS[value]);
        at += 3;
    };
    for (const uint8_t byte : set) add(byte);
    for (int i = 0; i < NTB_FILLER_PARAMS; ++i) add(0);
    for (int m = 0; m < NTB_PAIR_BYTES; ++m) add(decimalPairByte(st, m));
    writeAll(st, text.data(), at);
}

}  // namespace ztk
