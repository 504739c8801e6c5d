// What the exports share: the ends of a line found without laying it out, and word-at-a-time scans.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <string>
#include <vector>

#include "export/byte_scan.h"
#include "export/layout.h"

namespace {

using ztkf::LineEnds;
using ztkf::RunKind;

// The ends as the line laid out in full shows them.
LineEnds endsOfPlainLine(const ztkf::LineView &line, const std::vector<ztkf::TabStop> &tabs, int column) {
    const std::u32string plain = ztkf::plainLine(line, tabs, column, 10, 1);
    LineEnds ends;
    ends.empty = plain.empty();
    ends.blankFirst = !plain.empty() && plain.front() == U' ';
    ends.blankLast = !plain.empty() && plain.back() == U' ';
    return ends;
}

// Runs of every kind, their text of blanks, letters, broken and whole UTF-8 sequences, or none.
RC_GTEST_PROP(PlainLineEnds, AreTheEndsOfTheLineLaidOut, ()) {
    const std::vector<std::string> pieces = {" ", "a", "\xC3\xBC", "\xC3", "\xE2\x80", "\x80", "\x01", "[", ""};
    const int runCount = *rc::gen::inRange(0, 6);
    ztkf::LineStore store;
    for (int r = 0; r < runCount; ++r) {
        const auto kind = static_cast<RunKind>(*rc::gen::inRange(0, 7));
        std::string text;
        for (int k = *rc::gen::inRange(0, 4); k > 0; --k) text += pieces[*rc::gen::inRange<std::size_t>(0, pieces.size())];
        ztkf::Run &run = store.appendRun(kind, 0, kind == RunKind::Tab || kind == RunKind::PageNumber ? "" : text);
        if (kind == RunKind::Tab) run.blanks = *rc::gen::inRange(0, 3);
    }
    store.endLine();
    const std::vector<ztkf::TabStop> tabs = {{14, false}, {20, true}};
    const int column = *rc::gen::inRange(0, 30);
    const LineEnds expected = endsOfPlainLine(store.line(0), tabs, column);
    const LineEnds ends = ztkf::plainLineEnds(store.line(0));
    RC_ASSERT(ends.empty == expected.empty);
    RC_ASSERT(ends.blankFirst == expected.blankFirst);
    RC_ASSERT(ends.blankLast == expected.blankLast);
}

// Bytes of every kind, most of them plain so that the scan reaches its word-at-a-time part.
RC_GTEST_PROP(XmlPlainPrefix, IsTheByteAtATimeScan, ()) {
    const std::string odd = std::string("&<>\"\x1F\x7F\x80\xFF \x00", 10);
    std::string bytes;
    for (int k = *rc::gen::inRange(0, 40); k > 0; --k)
        bytes += *rc::gen::inRange(0, 10) == 0 ? odd[*rc::gen::inRange<std::size_t>(0, odd.size())] : 'a';
    std::size_t expected = 0;
    while (expected < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[expected]);
        if (c < 0x20 || c > 0x7E || c == '&' || c == '<' || c == '>' || c == '"') break;
        ++expected;
    }
    RC_ASSERT(ztkf::xmlPlainPrefix(bytes) == expected);
}

}  // namespace
