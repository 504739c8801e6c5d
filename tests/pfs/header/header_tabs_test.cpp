// The tab ruler of the layout header: TBT, STB, NTB and the tab state they leave.
#include <gtest/gtest.h>

#include <vector>

#include "header_phase.h"
#include "support/stream_text.h"

namespace ztk::test {
namespace {

// The 20 set bytes for the given columns, as parameters.
std::string setOf(std::initializer_list<int> columns) {
    // Eight columns share a byte, the lowest in the top bit: column 16 is 0x80 of byte 2 and
    // column 159 is 0x01 of byte 19. Columns passed in must lie between 0 and 159, or the index
    // leaves the array.
    int bytes[20] = {};
    for (int c : columns) bytes[c / 8] |= 0x80 >> (c % 8);
    std::string out;
    for (int b : bytes) out += hexParams({b});
    return out;
}
// The first pair bytes as given, the rest of the twenty 00.
std::string pairsOf(std::initializer_list<int> pairs) {
    return hexParams(pairs) + zeroParams(20 - static_cast<int>(pairs.size()));
}
// STB carries the same twenty-byte set twice.
std::string stbOf(const std::string &set) { return recOpen("STB") + set + set + "\x1E"; }
// An NTB record has 52 parameters: 20 set bytes, 12 zero bytes and 20 pair bytes.
std::string ntbOf(const std::string &set, const std::string &pairs) {
    return recOpen("NTB") + set + zeroParams(12) + pairs + "\x1E";
}

// tabCount counts the gaps in use, including the closing one to the right margin; a negative count
// is taken as none, so the range cannot run backwards.
std::vector<int16_t> gapsOf(const ConversionState &st) {
    return std::vector<int16_t>(st.tabGaps.begin(), st.tabGaps.begin() + std::max<int>(st.tabCount, 0));
}

// Each gap is a stop less the one before it, and the last is the right margin less the last stop:
// 8, 16 - 8, 24 - 16 and 65 - 24 = 41. The decimal entry 1 shows as 10 in TBT, as 03 in the first
// pair byte and as kind D.
TEST(HeaderTabs, TheWorkedExample) {
    HeaderPhase phase = runHeaderPhase(DocumentBuilder::wrd('1').margins(0, 65).tab(8).tab(16, true).tab(24));
    ASSERT_EQ(phase.status, ZTKF_OK);
    const std::string set = hexParams({0x00, 0x80, 0x80, 0x80}) + zeroParams(16);
    expectStream(recordOf(phase.output, "TBT"), rec("TBT", "3", "00", "10", "00"));
    expectStream(recordOf(phase.output, "STB"), stbOf(set));
    expectStream(recordOf(phase.output, "NTB"), ntbOf(set, hexParams({0x03, 0x00}) + zeroParams(18)));
    EXPECT_EQ(gapsOf(phase.st()), (std::vector<int16_t>{8, 8, 8, 41}));
    EXPECT_EQ(phase.st().tabKinds[0], 'N');
    EXPECT_EQ(phase.st().tabKinds[1], 'D');
    EXPECT_EQ(phase.st().tabKinds[2], 'N');
}

struct WrdTabCase {
    const char *name;
    DocumentBuilder doc;
    std::string tbt, stb, ntb;
    std::vector<int16_t> gaps;
};

TEST(HeaderTabs, WrdLayoutRulers) {
    DocumentBuilder many = DocumentBuilder::wrd('1').margins(0, 250);
    // Entries 38 to 40 are decimal so that they straddle the end of the pair bytes, which have
    // room for entries 0 to 39.
    for (int k = 0; k < 45; ++k) many.tab(static_cast<int16_t>(2 + 2 * k), k == 38 || k == 39 || k == 40 || k == 1);
    std::vector<int16_t> manyGaps(45, 2);
    manyGaps.push_back(250 - 90);
    std::string manyTbt = recOpen("TBT") + "45\x1F";
    // TBT lists the kinds of all 45 entries, entry 40 included, although the pairs leave that one
    // out.
    for (int k = 0; k < 45; ++k) manyTbt += (k == 38 || k == 39 || k == 40 || k == 1) ? "10\x1F" : "00\x1F";
    manyTbt += "\x1E";
    // Columns 2, 4, ... 90: bits 0x20, 0x08, 0x02 of byte 0, 0xAA in bytes 1 to 10, 0x80 and 0x20 of byte 11.
    std::string manySet = hexParams({0x2A});
    for (int i = 0; i < 10; ++i) manySet += hexParams({0xAA});
    manySet += hexParams({0xA0}) + zeroParams(8);
    // Each pair byte holds two entries, the even one in the high half, and a decimal entry sets
    // its half to 3. Entry 1 gives 03 in byte 0; entries 38 and 39 give 33 in byte 19.
    const std::string manyPairs = hexParams({0x03}) + zeroParams(18) + hexParams({0x33});

    // Gaps are counted from column 0, not from the left margin: without entries the single gap is
    // the default right margin 75, and a stop at 40 with margins 10 and 20 gives 40 and then 20 -
    // 40 = -20. Entries keep their order, so 24 before 8 gives a gap of -16, while the bit sets
    // come out the same in either order. The count -5 is written as 65536 - 5 = 65531.
    const WrdTabCase cases[] = {
        {"no entry", DocumentBuilder::wrd('1'), rec("TBT", "0"), stbOf(setOf({})), ntbOf(setOf({}), pairsOf({})), {75}},
        {"column 0 and negative columns are listed but add no stop; kinds keep their entry places",
         DocumentBuilder::wrd('1').margins(0, 65).tab(0).tab(-4).tab(16, true).tab(24),
         rec("TBT", "4", "00", "00", "10", "00"), stbOf(setOf({16, 24})), ntbOf(setOf({16, 24}), pairsOf({0x00, 0x30})),
         {16, 8, 41}},
        {"kinds land by entry: a decimal entry 1 behind a column-0 entry marks stop 1",
         DocumentBuilder::wrd('1').margins(0, 65).tab(0).tab(16, true).tab(24), rec("TBT", "3", "00", "10", "00"),
         stbOf(setOf({16, 24})), ntbOf(setOf({16, 24}), pairsOf({0x03})), {16, 8, 41}},
        {"only the kind byte 0x10 is decimal", DocumentBuilder::wrd('1').margins(0, 65).tab(8).tabKind(0, 0x11),
         rec("TBT", "1", "11"), stbOf(setOf({8})), ntbOf(setOf({8}), pairsOf({})), {8, 57}},
        {"a negative count is written unsigned and lists nothing", DocumentBuilder::wrd('1').tab(8).tabCount(-5),
         rec("TBT", "65531"), stbOf(setOf({})), ntbOf(setOf({}), pairsOf({})), {75}},
        {"columns out of order keep their order", DocumentBuilder::wrd('1').margins(0, 65).tab(24).tab(8),
         rec("TBT", "2", "00", "00"), stbOf(setOf({8, 24})), ntbOf(setOf({8, 24}), pairsOf({})), {24, -16, 57}},
        {"columns beyond 159 have no bit but keep their gap",
         DocumentBuilder::wrd('1').margins(0, 400).tab(159).tab(160).tab(300), rec("TBT", "3", "00", "00", "00"),
         stbOf(setOf({159})), ntbOf(setOf({159}), pairsOf({})), {159, 1, 140, 100}},
        {"the pairs describe entries 0 to 39 only", many, manyTbt, stbOf(manySet),
         ntbOf(manySet, manyPairs), manyGaps},
        {"a right margin left of the last stop", DocumentBuilder::wrd('1').margins(10, 20).tab(40),
         rec("TBT", "1", "00"), stbOf(setOf({40})), ntbOf(setOf({40}), pairsOf({})), {40, -20}},
    };
    for (const WrdTabCase &c : cases) {
        SCOPED_TRACE(c.name);
        HeaderPhase phase = runHeaderPhase(c.doc);
        ASSERT_EQ(phase.status, ZTKF_OK);
        expectStream(recordOf(phase.output, "TBT"), c.tbt);
        expectStream(recordOf(phase.output, "STB"), c.stb);
        expectStream(recordOf(phase.output, "NTB"), c.ntb);
        EXPECT_EQ(gapsOf(phase.st()), c.gaps);
    }
}

TEST(HeaderTabs, ACountAbove78IsTakenAs78) {
    for (int16_t count : {int16_t{79}, int16_t{32767}}) {
        SCOPED_TRACE(count);
        DocumentBuilder doc = DocumentBuilder::wrd('1').margins(0, 200);
        for (int k = 0; k < 78; ++k) doc.tab(static_cast<int16_t>(k + 1), k == 77);
        // Overrides the stored count while just 78 entries are filled in, so a reader that trusted
        // the count would run past them.
        doc.tabCount(count);
        HeaderPhase phase = runHeaderPhase(doc);
        ASSERT_EQ(phase.status, ZTKF_OK);
        std::string tbt = recOpen("TBT") + "78\x1F";
        for (int k = 0; k < 78; ++k) tbt += k == 77 ? "10\x1F" : "00\x1F";
        expectStream(recordOf(phase.output, "TBT"), tbt + "\x1E");
        // 78 stops and the gap to the right margin.
        EXPECT_EQ(phase.st().tabCount, 79);
        EXPECT_EQ(phase.st().tabGaps[77], 1);
        EXPECT_EQ(phase.st().tabGaps[78], 200 - 78);
        EXPECT_EQ(phase.st().tabKinds[77], 'D');
        EXPECT_EQ(phase.st().tabKinds[78], 0) << "no entry beyond the 78 is read";
    }
}

struct GerbilTabCase {
    const char *name;
    int16_t right;  // the left margin is 0
    std::string line;
    std::string set;
    std::vector<int16_t> gaps;
};

// A Gerbil tab line is 136 bytes, zero where nothing is given.
std::string tabLine(std::initializer_list<std::pair<int, uint8_t>> bytes) {
    std::string line(136, '\0');
    for (auto [at, value] : bytes) line[static_cast<std::size_t>(at)] = static_cast<char>(value);
    return line;
}

// Up to width 133 a line is read directly, byte n standing for column n. From 134 on it is packed,
// seven columns to a byte from byte 1, lowest bit first: column = (byte - 1) * 7 + bit. So 0x01 in
// byte 3 is column 14 and 0x40 in byte 36 is 35 * 7 + 6 = 251; byte 37 adds nothing. Column 251
// has no bit in the set but keeps its gap.
TEST(HeaderTabs, GerbilTabLinesDirectAndPacked) {
    const GerbilTabCase cases[] = {
        {"133: direct, byte 9 is a stop at 9", 133, tabLine({{9, 0x01}}), setOf({9}), {9, 124}},
        {"133: direct, any byte but 0 counts, column 0 and 135 too", 133,
         tabLine({{0, 0xFF}, {20, 0x20}, {135, 0x80}}), setOf({0, 20, 135}), {0, 20, 115, -2}},
        {"134: packed, byte 1 = 0x41 gives 0 and 6, byte 0 nothing", 134, tabLine({{0, 0xFF}, {1, 0x41}}),
         setOf({0, 6}), {0, 6, 128}},
        {"the same line read directly", 133, tabLine({{1, 0x41}}), setOf({1}), {1, 132}},
        {"packed: bit 0x80 is not read, byte 36 bit 0x40 is column 251", 200,
         tabLine({{2, 0x80}, {3, 0x01}, {36, 0x40}, {37, 0x7F}}), setOf({14}), {14, 237, -51}},
        {"a negative line width reads directly", -5, tabLine({{4, 1}}), setOf({4}), {4, -9}},
    };
    for (const GerbilTabCase &c : cases) {
        SCOPED_TRACE(c.name);
        HeaderPhase phase = runHeaderPhase(DocumentBuilder::gerbil(0).margins(0, c.right).gerbilTabLine(c.line));
        ASSERT_EQ(phase.status, ZTKF_OK);
        EXPECT_EQ(recordOf(phase.output, "TBT"), "");
        expectStream(recordOf(phase.output, "STB"), stbOf(c.set));
        expectStream(recordOf(phase.output, "NTB"), ntbOf(c.set, pairsOf({})));
        EXPECT_EQ(gapsOf(phase.st()), c.gaps);
        // Stops before the last place, which belongs to the right margin and not to a tab.
        for (int i = 0; i + 1 < phase.st().tabCount; ++i) EXPECT_EQ(phase.st().tabKinds[i], 'N');
    }
}

TEST(HeaderTabs, AFullPackedGerbilLineStaysInBounds) {
    HeaderPhase phase =
        runHeaderPhase(DocumentBuilder::gerbil(0).margins(0, 300).gerbilTabLine(std::string(136, '\xFF')));
    ASSERT_EQ(phase.status, ZTKF_OK);
    EXPECT_EQ(phase.st().tabCount, 253);  // columns 0 to 251 and the right margin
    // Column 0 is a real stop in a Gerbil line, so the first gap is 0; a WRD entry at column 0
    // adds no stop.
    EXPECT_EQ(phase.st().tabGaps[0], 0);
    EXPECT_EQ(phase.st().tabGaps[251], 1);
    EXPECT_EQ(phase.st().tabGaps[252], 300 - 251);
    std::string all = zeroParams(0);
    // The set ends at column 159, so the stops from 160 to 251 leave no trace in it and all twenty
    // bytes are FF.
    for (int i = 0; i < 20; ++i) all += "FF\x1F";
    expectStream(recordOf(phase.output, "STB"), stbOf(all));
}

TEST(HeaderTabs, LaterFamily1FilesCarryNoRulerInTheHeader) {
    HeaderPhase phase = runHeaderPhase(DocumentBuilder::type4().tab(8).tab(16));
    ASSERT_EQ(phase.status, ZTKF_OK);
    for (const char *code : {"TBT", "STB", "NTB"}) EXPECT_EQ(recordOf(phase.output, code), "") << code;
    // Not even the gap to the right margin is stored, unlike a WRD header without entries, which
    // leaves one gap.
    EXPECT_EQ(phase.st().tabCount, 0);
    EXPECT_EQ(phase.st().tabKinds[0], 0);
}

}  // namespace
}  // namespace ztk::test
