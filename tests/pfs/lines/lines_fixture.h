// Small helpers for the line-structure tests: output set-up, given-back bytes, tab tables, NTB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/input_reader.h"
#include "io/output_writer.h"
#include "support/harness.h"
#include "support/stream_text.h"

namespace ztk::test {

// Everything the reader delivers from here on: the bytes given back, then the rest of the input.
inline std::string drain(Harness &h) {
    std::string bytes;
    for (int b = readByte(h.st); b >= 0; b = readByte(h.st)) bytes += static_cast<char>(b);
    return bytes;
}

// Output as if earlier parts of the conversion had written it.
inline void written(Harness &h, const std::string &bytes) {
    writeAll(h.st, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// A tab table of stops at the given columns, the last column being the right margin.
inline void setTabs(ConversionState &st, const std::vector<int> &columns, const std::string &kinds = "") {
    int previous = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        st.tabGaps[i] = static_cast<int16_t>(columns[i] - previous);
        st.tabKinds[i] = i < kinds.size() ? kinds[i] : 'N';
        previous = columns[i];
    }
    st.tabCount = static_cast<int16_t>(columns.size());
}

inline std::vector<int> tabColumns(const ConversionState &st) {
    std::vector<int> columns;
    int column = 0;
    for (int i = 0; i < st.tabCount; ++i) columns.push_back(column += st.tabGaps[static_cast<std::size_t>(i)]);
    return columns;
}

inline std::string hexByte(int value) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 15], digits[value & 15]};
}

// The NTB record of a tab table: the bit set of the stops, twelve "00", twenty pair bytes made
// from the kinds of the first tabCount entries.
inline std::string ntbRecord(const std::vector<int> &stops, const std::string &kinds, int tabCount) {
    uint8_t set[20] = {};
    for (int c : stops)
        if (c >= 0 && c < 160) set[c / 8] = static_cast<uint8_t>(set[c / 8] | (0x80 >> (c % 8)));
    std::string record = "\x1B\x1DNTB";
    for (uint8_t b : set) record += hexByte(b) + '\x1F';
    for (int i = 0; i < 12; ++i) record += "00\x1F";
    for (int m = 0; m < 20; ++m) {
        int pair = 0;
        const auto kindAt = [&](int i) { return i < static_cast<int>(kinds.size()) ? kinds[i] : '\0'; };
        if (2 * m < tabCount) pair = (kindAt(2 * m) == 'D' ? 0x30 : 0) + (kindAt(2 * m + 1) == 'D' ? 0x03 : 0);
        record += hexByte(pair) + '\x1F';
    }
    return record + '\x1E';
}

}  // namespace ztk::test
