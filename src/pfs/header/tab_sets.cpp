// Bit sets of tab columns and the parameters of the NTB record.
#include "pfs/header/tab_sets.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "io/output_writer.h"
#include "stream/records.h"

namespace ztk {
namespace {
constexpr int NTB_FILLER_PARAMS = 12;
constexpr int NTB_PAIR_BYTES = 20;
static_assert(NTB_RECORD_BYTES == RECORD_START_BYTES + 3 * (TAB_SET_BYTES + NTB_FILLER_PARAMS + NTB_PAIR_BYTES) + 1);
constexpr char DECIMAL_STOP = 'D';
}  // namespace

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

void writeTabSetParams(StreamState &st, const TabSet &set) {
    // Formatted first, then written at once.
    std::array<uint8_t, 3 * TAB_SET_BYTES + sizeof(ByteWord)> text;
    writeAll(st, text.data(), formatHexParams(text.data(), set.data(), set.size()));
}

namespace {
constexpr std::size_t NTB_PARAMS = TAB_SET_BYTES + NTB_FILLER_PARAMS + NTB_PAIR_BYTES;
// The filler and pair parameters of an NTB record whose pair bytes are all 0; a pair byte is 0
// from the first whose places lie past the entries in force on.
constexpr auto ZERO_NTB_TAIL = [] {
    std::array<uint8_t, 3 * (NTB_FILLER_PARAMS + NTB_PAIR_BYTES)> text{};
    for (std::size_t i = 0; i < text.size(); i += 3) {
        formatHexByte(0, text.data() + i);
        text[i + 2] = US;
    }
    return text;
}();

// The filler and pair parameters of an NTB record at text. Pair byte m (0-19) is 0x30 when place
// 2m of tabKinds is decimal, plus 0x03 when place 2m + 1 is; 0 when 2m is not below tabCount.
void formatNtbTail(const LayoutState &st, uint8_t *text) {
    std::memcpy(text, ZERO_NTB_TAIL.data(), ZERO_NTB_TAIL.size());
    uint8_t *at = text + 3 * NTB_FILLER_PARAMS;
    // Below the pairs' count, 2m is below tabCount.
    const int pairs = std::clamp<int>((st.tabCount + 1) / 2, 0, NTB_PAIR_BYTES);
    const char *kinds = st.tabKinds.data();
    // Decimal stops are rare: without one among the places read, the zero tail stands.
    if (std::memchr(kinds, DECIMAL_STOP, 2 * static_cast<std::size_t>(pairs)) == nullptr) return;
    for (int m = 0; m < pairs; ++m, at += 3) {
        const unsigned pair = (kinds[2 * m] == DECIMAL_STOP ? 0x30u : 0u) + (kinds[2 * m + 1] == DECIMAL_STOP ? 0x03u : 0u);
        // Three bytes exactly: the parameter after it stands already.
        std::memcpy(at, &HEX_PARAM_WORDS[pair], 3);
    }
}

// The NTB parameters at text; answers the bytes formatted (text has room for a word past them).
std::size_t formatNtbParams(const LayoutState &st, const TabSet &set, uint8_t *text) {
    // The set's words reach past it; the copy behind them writes over what they leave there.
    const std::size_t at = formatHexParams(text, set.data(), set.size());
    formatNtbTail(st, text + at);
    return 3 * NTB_PARAMS;
}
}  // namespace

void writeNtbParams(DocumentState &st, const TabSet &set) {
    // Every rewritten tab table writes one: its parameters are formatted first, then written at once.
    std::array<uint8_t, 3 * NTB_PARAMS + sizeof(ByteWord)> text;
    writeAll(st, text.data(), formatNtbParams(st, set, text.data()));
}

void formatNtbRecord(const LayoutState &st, const TabSet &set, NtbRecordText &text) {
    storeWord(text.data(), recordStartWord(code("NTB")));
    const std::size_t end = RECORD_START_BYTES + formatNtbParams(st, set, text.data() + RECORD_START_BYTES);
    text[end] = RS;
}

void formatTabChange(const LayoutState &st, const TabSet &oldSet, const TabSet &newSet, TabChangeText &text) {
    uint8_t *at = text.data();
    storeWord(at, recordStartWord(code("STB")));
    at += RECORD_START_BYTES;
    at += formatHexParams(at, oldSet.data(), oldSet.size());
    // The new set's parameters stand in both records.
    uint8_t *const newParams = at;
    at += formatHexParams(at, newSet.data(), newSet.size());
    *at++ = RS;
    storeWord(at, recordStartWord(code("NTB")));
    at += RECORD_START_BYTES;
    std::memcpy(at, newParams, 3 * TAB_SET_BYTES);
    formatNtbTail(st, at + 3 * TAB_SET_BYTES);
}

}  // namespace ztk
