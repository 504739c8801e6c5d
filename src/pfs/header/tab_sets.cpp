// Bit sets of tab columns and the parameters of the NTB record.
#include "pfs/header/tab_sets.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "io/byte_vectors.h"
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

void formatTabSetParams(const TabSet &set, uint8_t *text) { formatHexParams(text, set.data(), set.size()); }

void noteTabSet(LayoutState &st, const TabSet &set) {
    st.knownTabSet = set;
    formatTabSetParams(set, st.knownTabParams.data());
    st.tabSetKnown = 1;
}

void addKnownTabColumn(LayoutState &st, int column) {
    if (st.tabSetKnown == 0) return;
    addTabColumn(st.knownTabSet, column);
    // Only the parameter of the column's byte can change; rewritten all the same.
    const auto c = static_cast<unsigned>(column);
    if (c >= static_cast<unsigned>(TAB_SET_COLUMNS)) return;
    std::memcpy(st.knownTabParams.data() + 3 * (c / 8), &HEX_PARAM_WORDS[st.knownTabSet[c / 8]], 3);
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

// Two pair parameters (six bytes) as the first places of a word, for each four kinds of places
// 2m to 2m + 3: bit 0 set when place 2m is decimal, bit 1 for 2m + 1, bits 2 and 3 for the next pair.
// The word's last two places hold the first two bytes of the zero tail's next parameter, which
// stand there already when no word is stored after it.
constexpr auto TWO_PAIR_WORDS = [] {
    std::array<ByteWord, 16> words{};
    for (unsigned bits = 0; bits < 16; ++bits) {
        const unsigned pairs[2] = {((bits & 1u) != 0 ? 0x30u : 0u) + ((bits & 2u) != 0 ? 0x03u : 0u),
                                   ((bits & 4u) != 0 ? 0x30u : 0u) + ((bits & 8u) != 0 ? 0x03u : 0u)};
        for (unsigned k = 0; k < 2; ++k) {
            uint8_t digits[2];
            formatHexByte(static_cast<int>(pairs[k]), digits);
            words[bits] |= atPlace(digits[0], 3 * k) | atPlace(digits[1], 3 * k + 1) | atPlace(US, 3 * k + 2);
        }
        words[bits] |= atPlace(ZERO_NTB_TAIL[0], 6) | atPlace(ZERO_NTB_TAIL[1], 7);
    }
    return words;
}();

// Bit i set when place i (0-39) of kinds is decimal; the bits above 39 are undefined.
constexpr std::size_t PAIR_PLACES = 2 * NTB_PAIR_BYTES;
#if defined(ZTK_BYTE_VECTORS_SSE2)
static_assert(MARK_BITS_PER_PLACE == 1 && PAIR_PLACES <= 3 * VECTOR_BYTES && 3 * VECTOR_BYTES <= TAB_ENTRIES);
uint64_t decimalPlaces(const char *kinds) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(kinds);
    const auto marks = [bytes](std::size_t at) {
        return markBits(bytesEqual(loadVector(bytes + at), static_cast<uint8_t>(DECIMAL_STOP))) << at;
    };
    return marks(0) | marks(VECTOR_BYTES) | marks(2 * VECTOR_BYTES);
}
#else
static_assert(PAIR_PLACES % sizeof(ByteWord) == 0 && PAIR_PLACES <= TAB_ENTRIES);
uint64_t decimalPlaces(const char *kinds) {
    uint64_t bits = 0;
    for (std::size_t w = 0; w < PAIR_PLACES / sizeof(ByteWord); ++w) {
        ByteWord word = loadWord(reinterpret_cast<const uint8_t *>(kinds) + w * sizeof(ByteWord));
        if constexpr (std::endian::native == std::endian::big) word = reversedBytes(word);
        // The high bit of byte j, moved to bit j of the top byte: the products' terms never meet.
        const ByteWord marks = bytesEqual(word, static_cast<uint8_t>(DECIMAL_STOP)) >> 7;
        bits |= (marks * 0x0102040810204080u) >> 56 << (w * sizeof(ByteWord));
    }
    return bits;
}
#endif

// The filler and pair parameters of an NTB record at text, which has room for a word past them.
// Pair byte m (0-19) is 0x30 when place 2m of tabKinds is decimal, plus 0x03 when place 2m + 1
// is; 0 when 2m is not below tabCount.
void formatNtbTail(const LayoutState &st, uint8_t *text) {
    std::memcpy(text, ZERO_NTB_TAIL.data(), ZERO_NTB_TAIL.size());
    // Below the pairs' count, 2m is below tabCount.
    const int pairs = std::clamp<int>((st.tabCount + 1) / 2, 0, NTB_PAIR_BYTES);
    uint64_t decimal = decimalPlaces(st.tabKinds.data()) & ((uint64_t{1} << 2 * pairs) - 1);
    uint8_t *at = text + 3 * NTB_FILLER_PARAMS;
    // Two pairs at a turn, each word over the last one's tail, up to the last two with a decimal
    // place (decimal stops are few and come early): the zero tail stands after them. The pairs'
    // last word reaches two places behind the tail.
    for (; decimal != 0; decimal >>= 4, at += 6) storeWord(at, TWO_PAIR_WORDS[decimal & 15u]);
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

void formatNtbRecord(const LayoutState &st, const TabSet &set, uint8_t *text) {
    storeWord(text, recordStartWord(code("NTB")));
    const std::size_t end = RECORD_START_BYTES + formatNtbParams(st, set, text + RECORD_START_BYTES);
    text[end] = RS;
}

void formatNtbRecordInForce(DocumentState &st, uint8_t *text) {
    if (st.hooks.referencePaths) return formatNtbRecord(st, tabSetOfState(st), text);
    tabSetInForce(st);
    storeWord(text, recordStartWord(code("NTB")));
    std::memcpy(text + RECORD_START_BYTES, st.knownTabParams.data(), TAB_SET_PARAM_BYTES);
    formatNtbTail(st, text + RECORD_START_BYTES + TAB_SET_PARAM_BYTES);
    text[NTB_RECORD_BYTES - 1] = RS;
}

namespace {
// formatTabChange around the new set's parameters, which stand at their place in the STB record
// already (text + TAB_CHANGE_NEW_PARAMS); answers that place.
constexpr std::size_t TAB_CHANGE_NEW_PARAMS = RECORD_START_BYTES + TAB_SET_PARAM_BYTES;
const uint8_t *formatTabChangeAround(const LayoutState &st, const uint8_t *oldParams, uint8_t *text) {
    storeWord(text, recordStartWord(code("STB")));
    std::memcpy(text + RECORD_START_BYTES, oldParams, TAB_SET_PARAM_BYTES);
    // The new set's parameters stand in both records.
    uint8_t *const newParams = text + TAB_CHANGE_NEW_PARAMS;
    uint8_t *at = newParams + TAB_SET_PARAM_BYTES;
    *at++ = RS;
    storeWord(at, recordStartWord(code("NTB")));
    at += RECORD_START_BYTES;
    std::memcpy(at, newParams, TAB_SET_PARAM_BYTES);
    formatNtbTail(st, at + TAB_SET_PARAM_BYTES);
    return newParams;
}
}  // namespace

const uint8_t *formatTabChange(const LayoutState &st, const uint8_t *oldParams, const TabSet &newSet, uint8_t *text) {
    // Formatted at their place first; the records are put around them.
    uint8_t *const newParams = text + TAB_CHANGE_NEW_PARAMS;
    formatHexParams(newParams, newSet.data(), newSet.size());
    return formatTabChangeAround(st, oldParams, text);
}

const uint8_t *formatTabChange(const LayoutState &st, const uint8_t *oldParams, const uint8_t *newParams, uint8_t *text) {
    std::memcpy(text + TAB_CHANGE_NEW_PARAMS, newParams, TAB_SET_PARAM_BYTES);
    return formatTabChangeAround(st, oldParams, text);
}

}  // namespace ztk
