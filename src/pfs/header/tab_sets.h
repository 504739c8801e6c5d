// Bit sets of tab columns and the NTB body: shared by the header ruler and the in-text ruler changes.
#pragma once

#include <array>
#include <cstdint>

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
// The stops in force: the gaps added up in order, every entry but the last (the right margin).
TabSet tabSetOfState(const LayoutState &st);
// The 20 bytes of the set, each a hexadecimal parameter.
void writeTabSetParams(StreamState &st, const TabSet &set);
// The parameters of an NTB record: the set, twelve 00 and the twenty pair bytes.
void writeNtbParams(DocumentState &st, const TabSet &set);

// A whole NTB record of the set (ESC GS NTB, its parameters, RS), as the bytes that
// writeRecordStart, writeNtbParams and writeRecordEnd write; the record's length never changes.
constexpr std::size_t NTB_RECORD_BYTES = 5 + 3 * (TAB_SET_BYTES + 12 + 20) + 1;
// Room for formatNtbRecord: the record and a word past it.
using NtbRecordText = std::array<uint8_t, NTB_RECORD_BYTES + 8>;
void formatNtbRecord(const LayoutState &st, const TabSet &set, NtbRecordText &text);
// A ruler's change of stops: the STB record from oldSet to newSet and the NTB record of newSet
// without its RS, as writeRecordStart, writeTabSetParams (twice), writeRecordEnd, writeRecordStart
// and writeNtbParams write them.
constexpr std::size_t STB_RECORD_BYTES = 5 + 2 * 3 * TAB_SET_BYTES + 1;
constexpr std::size_t TAB_CHANGE_BYTES = STB_RECORD_BYTES + NTB_RECORD_BYTES - 1;
// Room for formatTabChange: the records and a word past them.
using TabChangeText = std::array<uint8_t, TAB_CHANGE_BYTES + 8>;
void formatTabChange(const LayoutState &st, const TabSet &oldSet, const TabSet &newSet, TabChangeText &text);

}  // namespace ztk
