// Bit sets of tab columns and the NTB body: shared by the header ruler and the in-text ruler changes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "pfs/document_state.h"

namespace ztk {

// One bit per column 0-159: column c is bit 0x80 >> (c % 8) of byte c / 8.
using TabSet = std::array<uint8_t, TAB_SET_BYTES>;
constexpr int TAB_SET_COLUMNS = static_cast<int>(TAB_SET_BYTES) * 8;

// Sets the bit of column; a column outside 0-159 has no bit and changes nothing.
inline void addTabColumn(TabSet &set, int column) {
    const auto c = static_cast<unsigned>(column);  // a column below 0 comes out past 159
    if (c >= static_cast<unsigned>(TAB_SET_COLUMNS)) return;
    set[c / 8] |= static_cast<uint8_t>(0x80u >> (c % 8));
}
// Whether two sets hold the same columns: compared as words, where the array's own comparison
// calls the library for its twenty bytes.
inline bool sameTabSet(const TabSet &a, const TabSet &b) {
    static_assert(TAB_SET_BYTES == 2 * sizeof(uint64_t) + sizeof(uint32_t));
    uint64_t a0, a1, b0, b1;
    uint32_t a2, b2;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&a1, a.data() + 8, 8);
    std::memcpy(&a2, a.data() + 16, 4);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&b1, b.data() + 8, 8);
    std::memcpy(&b2, b.data() + 16, 4);
    return ((a0 ^ b0) | (a1 ^ b1) | (a2 ^ b2)) == 0;
}
// The stops in force: the gaps added up in order, every entry but the last (the right margin).
TabSet tabSetOfState(const LayoutState &st);
// The 20 parameters of a set as the records write them, and a word's room past them.
using TabSetParams = decltype(LayoutState::knownTabParams);
constexpr std::size_t TAB_SET_PARAM_BYTES = 3 * TAB_SET_BYTES;
void formatTabSetParams(const TabSet &set, uint8_t *text);

// Keeps set, and its parameters, as the one tabSetOfState now answers; forgetTabSet for a change
// of the table that does not tell the new set.
void noteTabSet(LayoutState &st, const TabSet &set);
inline void noteTabSet(LayoutState &st, const TabSet &set, const uint8_t *params) {
    st.knownTabSet = set;
    // A copy of known size: memcpy stays inline where copy_n's memmove calls the library.
    std::memcpy(st.knownTabParams.data(), params, TAB_SET_PARAM_BYTES);
    st.tabSetKnown = 1;
}
inline void forgetTabSet(LayoutState &st) { st.tabSetKnown = 0; }
// A stop at column added to the kept set, where one is kept (a column outside 0-159 changes nothing).
void addKnownTabColumn(LayoutState &st, int column);

// The stops in force, added up once and kept while the changes of the table tell the new set;
// the reference paths add up the gaps every time.
inline TabSet tabSetInForce(DocumentState &st) {
    if (st.hooks.referencePaths) return tabSetOfState(st);
    if (st.tabSetKnown == 0) noteTabSet(st, tabSetOfState(st));
    return st.knownTabSet;
}
// The parameters of set, which tabSetInForce answered last, as they are kept; the reference paths
// format them into scratch.
inline const uint8_t *paramsInForce(const DocumentState &st, const TabSet &set, TabSetParams &scratch) {
    if (!st.hooks.referencePaths) return st.knownTabParams.data();
    formatTabSetParams(set, scratch.data());
    return scratch.data();
}
// The 20 bytes of the set, each a hexadecimal parameter.
void writeTabSetParams(StreamState &st, const TabSet &set);
// The parameters of an NTB record: the set, twelve 00 and the twenty pair bytes.
void writeNtbParams(DocumentState &st, const TabSet &set);

// A whole NTB record of the set (ESC GS NTB, its parameters, RS), as the bytes that
// writeRecordStart, writeNtbParams and writeRecordEnd write; the record's length never changes.
constexpr std::size_t NTB_RECORD_BYTES = 5 + 3 * (TAB_SET_BYTES + 12 + 20) + 1;
// Room for formatNtbRecord: the record and a word past it.
using NtbRecordText = std::array<uint8_t, NTB_RECORD_BYTES + 8>;
// At text, which has room for the record and a word past it (the places past the record are
// left undefined).
void formatNtbRecord(const LayoutState &st, const TabSet &set, uint8_t *text);
// The NTB record of the stops in force, from the kept parameters.
void formatNtbRecordInForce(DocumentState &st, uint8_t *text);
// A ruler's change of stops: the STB record from the set whose parameters are oldParams to newSet
// and the NTB record of newSet without its RS, as writeRecordStart, writeTabSetParams (twice),
// writeRecordEnd, writeRecordStart and writeNtbParams write them.
constexpr std::size_t STB_RECORD_BYTES = 5 + 2 * 3 * TAB_SET_BYTES + 1;
constexpr std::size_t TAB_CHANGE_BYTES = STB_RECORD_BYTES + NTB_RECORD_BYTES - 1;
// At text, which has room for the records and a word past them (left undefined); answers where
// newSet's parameters stand in it.
const uint8_t *formatTabChange(const LayoutState &st, const uint8_t *oldParams, const TabSet &newSet, uint8_t *text);
// The same with newSet's parameters formatted already, at newParams.
const uint8_t *formatTabChange(const LayoutState &st, const uint8_t *oldParams, const uint8_t *newParams, uint8_t *text);

}  // namespace ztk
