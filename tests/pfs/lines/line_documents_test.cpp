// Line structure over whole small documents of each family: the text part of the converted stream.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pfs/lines/lines_fixture.h"
#include "support/convert.h"
#include "support/document_builder.h"

namespace ztk::test {
namespace {

std::string chars(int n, char c = 'c') { return std::string(static_cast<std::size_t>(n), c); }
std::string blanks(int n) { return chars(n, ' '); }
std::string byte(int b) { return std::string(1, static_cast<char>(b)); }

const std::string L60 = chars(60, 'a'), M60 = chars(60, 'b');
const std::string T25 = "A centred title of 25 ch.";
const std::string I50 = chars(50, 'i'), J50 = chars(50, 'j');
const std::string HNL = rec("HNL"), SNL = rec("SNL"), EOD = rec("EOD");

// The stream after the layout header's records.
std::string textOf(const DocumentBuilder &doc) {
    const Conversion c = convert(doc.build());
    EXPECT_EQ(c.status, ZTKF_OK);
    return textPart(c.output);
}

// STB with the old and the new bit set of the given columns.
std::string stbRecord(const std::vector<int> &oldStops, const std::vector<int> &newStops) {
    std::string record = "\x1B\x1DSTB";
    for (const std::vector<int> *stops : {&oldStops, &newStops}) {
        uint8_t set[20] = {};
        for (int c : *stops) set[c / 8] = static_cast<uint8_t>(set[c / 8] | (0x80 >> (c % 8)));
        for (uint8_t b : set) record += hexByte(b) + '\x1F';
    }
    return record + '\x1E';
}

struct DocCase {
    const char *name;
    DocumentBuilder doc;
    std::string expected;
};

void runDocs(const std::vector<DocCase> &cases) {
    for (const DocCase &c : cases) {
        SCOPED_TRACE(c.name);
        expectStream(textOf(c.doc), c.expected);
    }
}

DocumentBuilder wrd() { return DocumentBuilder::wrd().startText(); }
DocumentBuilder gerbil() { return DocumentBuilder::gerbil().startText(); }
DocumentBuilder type3() { return DocumentBuilder::type3().startText(); }

TEST(LineDocuments, FamilyZero) {
    runDocs({
        {"one-character line between two hard ends",
         wrd().text(L60).lineEnd().text("X").lineEnd().text(M60).lineEnd().text("end").lineEnd().endText(),
         stream({L60, HNL, "X", HNL, M60, SNL, "end", HNL, EOD})},
        {"40 characters end a paragraph, 60 do not",
         wrd().text(chars(40)).lineEnd().text(M60).lineEnd().text("end").lineEnd().endText(),
         stream({chars(40), HNL, M60, SNL, "end", HNL, EOD})},
        {"centred line", wrd().text(L60).lineEnd().text(blanks(20) + T25).lineEnd().text("end").lineEnd().endText(),
         stream({L60, HNL, rec("CTX", "0", "27", "21"), T25, rec("ECT"), HNL, "end", HNL, EOD})},
        {"4 blanks and 56 characters are not centred",
         wrd().text(L60).lineEnd().text(blanks(4) + chars(56)).lineEnd().text("Next").lineEnd().endText(),
         stream({L60, HNL, rec("TAB"), chars(56), SNL, "Next", HNL, EOD})},
        {"flush right", wrd().text(L60).lineEnd().text(blanks(30) + chars(35, 'f')).lineEnd().text("end").lineEnd().endText(),
         stream({L60, HNL, rec("AFR", "10", "75", "30"), chars(35, 'f'), HNL, "end", HNL, EOD})},
        {"centred last line before the end of the text", wrd().text("Body").lineEnd().text(blanks(20) + T25).endText(),
         stream({"Body", HNL, rec("CTX", "0", "27", "21"), T25, rec("ECT"), HNL, EOD})},
        {"a line longer than the read-ahead",
         wrd().text(L60).lineEnd().text(chars(350, 'l')).lineEnd().text("end").lineEnd().endText(),
         stream({L60, SNL, chars(350, 'l'), SNL, "end", HNL, EOD})},
        {"the input ends without an end of text", wrd().text("abc").lineEnd().text("defgh"),
         stream({"abc", HNL, "defgh"})},
    });
}

TEST(LineDocuments, FamilyZeroIndentation) {
    runDocs({
        {"first-line indentation as tabs",
         wrd().tab(15).tab(20).text(L60).lineEnd().text(blanks(5) + I50).lineEnd().text(M60).lineEnd().text("end.").lineEnd().endText(),
         stream({L60, HNL, rec("TAB"), I50, SNL, M60, SNL, "end.", HNL, EOD})},
        {"margin on a stop",
         wrd().tab(15).tab(20).text(L60).lineEnd().text(blanks(5) + I50).lineEnd().text(blanks(5) + J50).lineEnd()
             .text("last line").lineEnd().endText(),
         stream({L60, HNL, rec("STM", "10", "15"), I50, SNL, J50, SNL, "last line", SNL, EOD})},
        // The second stop is inserted while the paragraph runs: its table replaces the first one,
        // right behind the paragraph's hard line end.
        {"margin with inserted stops",
         wrd().tab(25).text(L60).lineEnd().text(blanks(5) + I50).lineEnd().text(blanks(10) + J50).lineEnd()
             .text(blanks(10) + "short").lineEnd().endText(),
         stream({L60, HNL, ntbRecord({15, 20, 25}, "NNN", 4), rec("STM", "10", "15"), I50, SNL, rec("STM", "15", "20"),
                 J50, SNL, "short", SNL, EOD})},
    });
}

TEST(LineDocuments, InsertedStopWithoutAHardLineEndReplacesTheHeaderTable) {
    const DocumentBuilder doc = wrd().tab(25).text(blanks(5) + I50).lineEnd().text(blanks(5) + J50).lineEnd()
                                    .text("end").lineEnd().endText();
    const Conversion c = convert(doc.build());
    ASSERT_EQ(c.status, ZTKF_OK);
    const std::string table = ntbRecord({15, 25}, "NN", 3);
    EXPECT_EQ(c.output.find("\x1B\x1DNTB"), c.output.find(table));
    EXPECT_EQ(c.output.find("\x1B\x1DNTB", c.output.find(table) + 1), std::string::npos);
    EXPECT_LT(c.output.find(table), c.output.find("\x1B\x1DPWV"));
    expectStream(textPart(c.output), stream({rec("STM", "10", "15"), I50, SNL, J50, SNL, "end", SNL, EOD}));
}

// A running block's lines end with HNL records of their own, before the text begins. The rewrite
// of the first paragraph's table, with no hard line end in the text yet, passes them by and puts
// the new table in place of the header's, as without a running block: the block keeps its HFX.
TEST(LineDocuments, InsertedStopBeforeAnyHardLineEndLeavesTheRunningBlockWhole) {
    const DocumentBuilder doc = wrd().tab(25).blockA({"Header"}).text(blanks(5) + I50).lineEnd()
                                    .text(blanks(5) + J50).lineEnd().text("end").lineEnd().endText();
    const Conversion c = convert(doc.build());
    ASSERT_EQ(c.status, ZTKF_OK);
    // From the header's tab table on.
    expectStream(c.output.substr(c.output.find("\x1B\x1DNTB")),
                 stream({ntbRecord({15, 25}, "NN", 3), rec("HF2", "00", "0", "10", "75", "0", "02"), "Header", HNL,
                         rec("HFX", "06", "04"), rec("PWV", "WRD PC", "1.00", "0", "00", "00", ""),
                         rec("STM", "10", "15"), I50, SNL, J50, SNL, "end", SNL, EOD}));
}

TEST(LineDocuments, DecimalTabs) {
    const std::string total = "Total of the sum  ";
    runDocs({
        // The full stop falls on the decimal stop at 30: DTB before the number, and a hard end.
        {"number on a decimal stop", wrd().tab(30, true).text(total + "12.50" + chars(37, 'x')).lineEnd().text("end").lineEnd().endText(),
         stream({total, rec("DTB"), "12.50", chars(37, 'x'), HNL, "end", HNL, EOD})},
        {"the same number off the stop", wrd().tab(31, true).text(total + "12.50" + chars(37, 'x')).lineEnd().text("end").lineEnd().endText(),
         stream({total, "12.50", chars(37, 'x'), SNL, "end", HNL, EOD})},
        {"a full stop after letters", wrd().tab(30, true).text(chars(20, 'w') + "." + chars(39, 'x')).lineEnd().text("end").lineEnd().endText(),
         stream({chars(20, 'w'), ".", chars(39, 'x'), SNL, "end", HNL, EOD})},
        // No blank within the 40 bytes behind the digit: the number stays as it is, the end is hard.
        {"no blank in reach", wrd().tab(55, true).text(chars(45, '7') + ".5" + chars(13, 'x')).lineEnd().text("end").lineEnd().endText(),
         stream({chars(45, '7'), ".5", chars(13, 'x'), HNL, "end", HNL, EOD})},
    });
}

TEST(LineDocuments, FamilyTwo) {
    const auto five = [] { return DocumentBuilder::gerbil().gerbilTab(15).startText(); };
    runDocs({
        {"empty line", gerbil().text(L60).lineEnd().lineEnd().text(M60).lineEnd().text("end").lineEnd().endText(),
         stream({L60, HNL, HNL, M60, SNL, "end", HNL, EOD})},
        {"40 characters end a paragraph, 60 do not",
         gerbil().text(chars(40)).lineEnd().text(M60).lineEnd().text("end").lineEnd().endText(),
         stream({chars(40), HNL, M60, SNL, "end", HNL, EOD})},
        {"centred line", gerbil().text(L60).lineEnd().text(blanks(20) + T25).lineEnd().text("end").lineEnd().endText(),
         stream({L60, HNL, rec("CTX", "0", "27", "21"), T25, rec("ECT"), HNL, "end", HNL, EOD})},
        {"4 blanks and 56 characters are not centred",
         gerbil().text(L60).lineEnd().text(blanks(4) + chars(56)).lineEnd().text("Next").lineEnd().endText(),
         stream({L60, HNL, rec("TAB"), chars(56), SNL, "Next", HNL, EOD})},
        {"flush right", gerbil().text(L60).lineEnd().text(blanks(30) + chars(35, 'f')).lineEnd().text("end").lineEnd().endText(),
         stream({L60, HNL, rec("AFR", "10", "75", "30"), chars(35, 'f'), HNL, "end", HNL, EOD})},
        // The spacing record goes in front of the line whose line byte asked for the change.
        {"double spacing", gerbil().text("Single").lineEnd().text("Double one").lineEnd(0x0D).text("Double two")
             .lineEnd(0x0D).text("Back").lineEnd().endText(),
         stream({"Single", HNL, rec("RSP", "2", "4"), "Double one", HNL, "Double two", HNL, rec("RSP", "4", "2"), "Back",
                 HNL, EOD})},
        // A hard line end of this family leaves the margin paragraph open: the next indented line
        // goes on in it.
        {"hard line end inside a margin paragraph",
         five().text(L60).lineEnd().text(blanks(5) + I50).lineEnd().text(blanks(5) + J50).hardLineEnd()
             .text(blanks(5) + I50).lineEnd().text("End").lineEnd().endText(),
         stream({L60, HNL, rec("STM", "10", "15"), I50, SNL, J50, HNL, I50, SNL, "End", HNL, EOD})},
    });
}

TEST(LineDocuments, FamilyOne) {
    runDocs({
        // Bit 0 of the line byte in front of a line decides its end, whatever its length.
        {"line byte in front", type3().text(L60).lineEnd(0x00).text(chars(30, 'b')).lineEnd(0x01).text(chars(30, 'c'))
             .lineEnd(0x00).endText(),
         stream({L60, SNL, chars(30, 'b'), SNL, chars(30, 'c'), HNL})},
        {"text into the end of the text", type3().text("First").lineEnd(0x01).text("Last words").endText(),
         stream({"First", SNL, "Last words", EOD})},
        {"one-character line", type3().text("Before").lineEnd(0x00).text("X").lineEnd(0x00).text("After").lineEnd(0x00).endText(),
         stream({"Before", HNL, "X", HNL, "After", HNL})},
        {"4 blanks and 56 characters are centred", type3().text("Intro").lineEnd(0x01).text(blanks(4) + chars(56))
             .lineEnd(0x00).text("After").lineEnd(0x00).endText(),
         stream({"Intro", HNL, rec("CTX", "0", "27", "5"), chars(56), rec("ECT"), HNL, "After", HNL})},
        {"2 blanks and 60 characters are centred", type3().text("Intro").lineEnd(0x01).text(blanks(2) + chars(60))
             .lineEnd(0x00).text("After").lineEnd(0x00).endText(),
         stream({"Intro", HNL, rec("CTX", "0", "27", "3"), chars(60), rec("ECT"), HNL, "After", HNL})},
        {"not after a line byte 0x00", type3().text("Intro").lineEnd(0x00).text(blanks(2) + chars(60))
             .lineEnd(0x00).text("After").lineEnd(0x00).endText(),
         stream({"Intro", HNL, rec("TAB"), chars(60), SNL, "After", HNL})},
        {"double spacing", type3().text("Single line one").lineEnd(0x00).text("Double A").lineEnd(0x02).text(" ")
             .lineEnd(0x02).text("Double B").lineEnd(0x02).text(" ").lineEnd(0x00).text("Single again").lineEnd(0x01).endText(),
         stream({"Single line one", SNL, "Double A", SNL, HNL, rec("RSP", "2", "4"), "Double B", HNL, rec("RSP", "4", "2"),
                 "Single again", HNL})},
        // The one character of the last line is kept.
        {"one character before the end of the text", type3().text("Words").lineEnd(0x00).text("X").endText(),
         stream({"Words", HNL, "X"})},
        // A first line that consumes itself is followed at once by the next.
        {"first line a double-spacing change", type3().text(" ").lineEnd(0x02).text("Text").lineEnd(0x00).endText(),
         stream({HNL, rec("RSP", "2", "4"), "Text", HNL, rec("RSP", "4", "2")})},
    });
}

TEST(LineDocuments, FormatBlocks) {
    // The block of the text start: margins 10 and 70, a normal stop at 8, a decimal stop at 16.
    const std::string ruler = "\x07\x09\x01\x0A\x46\x01\x01\x08\x10";
    const std::string spacing2("\x07\x05\x00\x00\x02", 5), spacing3("\x07\x05\x00\x00\x03", 5);
    runDocs({
        {"at the text start, at a line start",
         DocumentBuilder::type4().margins(0, 65).body("\x0C" + ruler + byte(0)).text("Amount due:  125.50").lineEnd(0x00)
             .body(spacing2 + byte(0x01)).text("Next").lineEnd(0x00).endText(),
         stream({rec("RSM", "0", "65", "10", "70"), stbRecord({}, {8, 16}), ntbRecord({8, 16}, "ND", 3),
                 "Amount due:  ", rec("DTB"), "125.50", HNL, rec("SPF", "10", "1", "10", "2"), "Next", HNL})},
        // Inside a line the block counts for nothing: 17 + 18 characters reach the width.
        {"inside a line", DocumentBuilder::type4().startText().text("Intro").lineEnd(0x01)
             .text(blanks(30) + chars(17)).body(spacing3).text(chars(18)).lineEnd(0x00).text("After").lineEnd(0x00).endText(),
         stream({"Intro", HNL, rec("AFR", "10", "75", "30"), chars(17), rec("SPF", "10", "1", "10", "3"), chars(18), HNL,
                 "After", HNL})},
        {"inside a line one short of flush right", DocumentBuilder::type4().startText().text("Intro").lineEnd(0x01)
             .text(blanks(30) + chars(17)).body(spacing3).text(chars(17)).lineEnd(0x00).text("After").lineEnd(0x00).endText(),
         stream({"Intro", HNL, chars(17), rec("SPF", "10", "1", "10", "3"), chars(17), HNL, "After", HNL})},
    });
}

}  // namespace
}  // namespace ztk::test
