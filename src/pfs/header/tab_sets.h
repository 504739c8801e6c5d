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
void addTabColumn(TabSet &set, int column);
// The stops in force: the gaps added up in order, every entry but the last (the right margin).
TabSet tabSetOfState(const LayoutState &st);
// Pair byte m (0-19): 0x30 when place 2m of tabKinds is decimal, plus 0x03 when place 2m + 1 is;
// 0 when 2m is not below tabCount.
uint8_t decimalPairByte(const LayoutState &st, int m);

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

}  // namespace ztk
