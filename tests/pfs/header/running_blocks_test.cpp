// The running blocks of the layout header: HF2 and HF1 with their lines, markers and attributes.
#include <gtest/gtest.h>

#include "header_phase.h"
#include "support/stream_text.h"

namespace ztk::test {
namespace {

// The parameter part of a block's first line, closed by its RS.
std::string opening(const std::string &code, const std::string &marker, const std::string &left,
                    const std::string &right, const std::string &placement, const std::string &mark) {
    // The second parameter is 0 in each block, so it is fixed here and callers pass only what
    // varies.
    return rec(code, marker, "0", left, right, placement, mark);
}
// In the cases below kind is 06 for a block of one line and 08 for a block of two; the marker is
// 04, or 06 for block B of the WRD layouts.
std::string closing(const std::string &kind, const std::string &marker) { return rec("HFX", kind, marker); }
const std::string HNL = rec("HNL");
const std::string PPN = rec("PPN");

// Reads two digits and skips one separator at a time. A separator at the end does no harm, but
// where a literal is split the first part must end with a space, or the pairs behind it would be
// misread.
std::string fromHex(const std::string &hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 3) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

TEST(RunningBlocks, TheWorkedExample) {
    // The text "Page *1*" becomes "Page " and a PPN record: the star and the one are replaced, and
    // the byte after them, here the closing star, is consumed. The expected bytes are spelled out
    // in hex so that this case does not lean on rec() for its separators.
    HeaderPhase phase = runHeaderPhase(DocumentBuilder::wrd('1').margins(10, 75).blockA({"Page *1*"}, 0));
    ASSERT_EQ(phase.status, ZTKF_OK);
    expectStream(blockOf(phase.output, "HF2"),
                 fromHex("1B 1D 48 46 32 30 30 1F 30 1F 31 30 1F 37 35 1F 30 1F 30 32 1F 1E 50 61 67 65 20 1B 1D 50 "
                         "50 4E 1E 1B 1D 48 4E 4C 1E 1B 1D 48 46 58 30 36 1F 30 34 1F 1E "));
}

// The code says which block is cut out of the output before it is compared, so a document may hold
// other records around it.
struct BlockCase {
    const char *name;
    DocumentBuilder doc;
    const char *code;
    std::string block;
};

TEST(RunningBlocks, LinesAndMarkers) {
    // Margins 10 and 75 are the builder's defaults. Block B of the WRD layouts differs from block
    // A in its marker, 02 for 00, and in its last parameter, 64 for 02.
    const std::string wrdA = opening("HF2", "00", "10", "75", "0", "02");
    const std::string wrdB = opening("HF1", "02", "10", "75", "0", "64");
    // A star and a one become PPN and take the next byte with them, whatever it is. In "*1*1" that
    // is the second star, so a plain 1 remains; in "a*1\rX" it is the CR, which then no longer
    // ends the line. Bytes below 0x20 or above 0x7F are dropped, while 0x7F itself stays. The text
    // of "x*" lies at 0x149 and 0x14A, so a '1' at 0x14B is outside its length and makes no PPN.
    // Placement keeps its sign, while margins are written unsigned.
    const BlockCase cases[] = {
        {"two lines of block A", DocumentBuilder::wrd('1').blockA({"ab", "cd"}), "HF2",
         wrdA + "ab" + HNL + "cd" + HNL + closing("08", "04")},
        {"block B of the WRD layout", DocumentBuilder::wrd('1').blockB({"b"}), "HF1", wrdB + "b" + HNL + closing("06", "06")},
        {"two lines of block B", DocumentBuilder::wrd('1').blockB({"b", "c"}), "HF1",
         wrdB + "b" + HNL + "c" + HNL + closing("08", "06")},
        {"TYPE 3 block B", DocumentBuilder::type3().blockB({"b"}), "HF1", wrdB + "b" + HNL + closing("06", "06")},
        {"Gerbil block B carries block A's markers", DocumentBuilder::gerbil(0).gerbilBlockB({"b"}), "HF1",
         opening("HF1", "00", "10", "75", "0", "02") + "b" + HNL + closing("06", "04")},
        {"Gerbil two-line block A", DocumentBuilder::gerbil(0).gerbilBlockA({"a", "b"}), "HF2",
         opening("HF2", "00", "10", "75", "0", "02") + "a" + HNL + "b" + HNL + closing("08", "04")},
        {"no block A when line 1 is empty, whatever line 2 holds",
         DocumentBuilder::wrd('1').set8(0x192, 2).setBytes(0x193, "cd"), "HF2", ""},
        {"a CR ends the line", DocumentBuilder::wrd('1').blockA({"ab\rcd"}), "HF2", wrdA + "ab" + HNL + closing("06", "04")},
        {"a CR after star and one is consumed with them", DocumentBuilder::wrd('1').blockA({"a*1\rX"}), "HF2",
         wrdA + "a" + PPN + "X" + HNL + closing("06", "04")},
        {"control and high bytes are dropped", DocumentBuilder::wrd('1').blockA({"a\tb\x80\xFF" "c\x7F~\x1B"}), "HF2",
         wrdA + "abc\x7F~" + HNL + closing("06", "04")},
        {"star two and lone stars stay", DocumentBuilder::wrd('1').blockA({"*2 * x*"}), "HF2",
         wrdA + "*2 * x*" + HNL + closing("06", "04")},
        {"star one takes the byte after it", DocumentBuilder::wrd('1').blockA({"*1*1"}), "HF2",
         wrdA + PPN + "1" + HNL + closing("06", "04")},
        {"star one at the end of the text", DocumentBuilder::wrd('1').blockA({"x*1"}), "HF2",
         wrdA + "x" + PPN + HNL + closing("06", "04")},
        {"a one beyond the length does not count", DocumentBuilder::wrd('1').blockA({"x*"}).set8(0x14B, '1'), "HF2",
         wrdA + "x*" + HNL + closing("06", "04")},
        {"negative placement with its sign, margins unsigned",
         DocumentBuilder::wrd('1').margins(-1, 70).blockA({"a"}, -3), "HF2",
         opening("HF2", "00", "65535", "70", "-3", "02") + "a" + HNL + closing("06", "04")},
        {"the lowest placement", DocumentBuilder::wrd('1').blockB({"a"}, -32768), "HF1",
         opening("HF1", "02", "10", "75", "-32768", "64") + "a" + HNL + closing("06", "06")},
        {"TYPE 4 block A takes the first pair of margin bytes",
         DocumentBuilder::type4().blockMargins(5, 70, 0xF0, 0x10).blockA({"a"}, 2), "HF2",
         opening("HF2", "00", "5", "70", "2", "02") + "a" + HNL + closing("06", "04")},
        {"TYPE 4 block B takes the second pair", DocumentBuilder::type4().blockMargins(5, 70, 0xF0, 0x10).blockB({"b"}),
         "HF1", opening("HF1", "02", "240", "16", "0", "64") + "b" + HNL + closing("06", "06")},
        {"TYPE 3 keeps the header margins", DocumentBuilder::type3().blockMargins(5, 70, 0xF0, 0x10).blockB({"b"}),
         "HF1", wrdB + "b" + HNL + closing("06", "06")},
    };
    for (const BlockCase &c : cases) {
        SCOPED_TRACE(c.name);
        HeaderPhase phase = runHeaderPhase(c.doc);
        ASSERT_EQ(phase.status, ZTKF_OK);
        // The comparison runs from the opening record through HFX, so text, line ends and closing
        // markers are checked together.
        expectStream(blockOf(phase.output, c.code), c.block);
    }
}

TEST(RunningBlocks, BothBlocksAComeBeforeB) {
    // The builder gets block B first, to show that the order in the output comes from the phase
    // and not from the order of these calls.
    HeaderPhase phase = runHeaderPhase(DocumentBuilder::wrd('1').blockB({"b"}).blockA({"a"}));
    ASSERT_EQ(phase.status, ZTKF_OK);
    EXPECT_LT(phase.output.find("\x1B\x1DHF2"), phase.output.find("\x1B\x1DHF1"));
}

struct AttributeCase {
    const char *name;
    DocumentBuilder doc;
    const char *code;
    std::string before, after;  // the attribute records around the line's text
};

TEST(RunningBlocks, AttributesAroundEachLine) {
    const std::string bul = rec("BUL"), bbt = rec("BBT"), eul = rec("EUL"), ebt = rec("EBT");
    // Bit 0x01 stands for BUL and 0x02 for BBT, and 0x1F switches on all five pairs. The ending
    // records follow the same order as the starting ones, not the reverse. The other three bits
    // add nothing, so 0x83 acts like 0x03. Gerbil compares its letters as a whole string closed by
    // a NUL: "B " with its space counts, while "B" alone and "BUX" give no attributes.
    const AttributeCase cases[] = {
        {"TYPE 3 byte 0x03", DocumentBuilder::type3().blockA({"t"}, 0, 0x03), "HF2", bul + bbt, eul + ebt},
        {"TYPE 3 byte 0x80 alone", DocumentBuilder::type3().blockA({"t"}, 0, 0x80), "HF2", "", ""},
        {"TYPE 3 byte 0x83", DocumentBuilder::type3().blockA({"t"}, 0, 0x83), "HF2", bul + bbt, eul + ebt},
        {"TYPE 3 all five, in table order", DocumentBuilder::type3().blockB({"t"}, 0, 0x1F), "HF1",
         stream({bul, bbt, rec("ITO"), rec("SPS"), rec("SBS")}),
         stream({eul, ebt, rec("ITF"), rec("EPS"), rec("EBS")})},
        {"TYPE 3 bits 0x20 and 0x40 have no pair", DocumentBuilder::type3().blockA({"t"}, 0, 0x60), "HF2", "", ""},
        {"WRD PC has no attribute byte", DocumentBuilder::wrd('1').blockA({"t"}, 0, 0x03), "HF2", "", ""},
        {"Gerbil UB", DocumentBuilder::gerbil(0).gerbilBlockA({"t"}, 'C', "UB"), "HF2", bul + bbt, eul + ebt},
        {"Gerbil BU", DocumentBuilder::gerbil(0).gerbilBlockA({"t"}, 'C', "BU"), "HF2", bul + bbt, eul + ebt},
        {"Gerbil 'B '", DocumentBuilder::gerbil(0).gerbilBlockB({"t"}, 'C', "B "), "HF1", bbt, ebt},
        {"Gerbil 'U '", DocumentBuilder::gerbil(0).gerbilBlockB({"t"}, 'C', "U "), "HF1", bul, eul},
        {"Gerbil N", DocumentBuilder::gerbil(0).gerbilBlockA({"t"}, 'C', "N"), "HF2", "", ""},
        {"Gerbil NB: a first N means none", DocumentBuilder::gerbil(0).gerbilBlockA({"t"}, 'C', "NB"), "HF2", "", ""},
        {"Gerbil B and NUL", DocumentBuilder::gerbil(0).gerbilBlockA({"t"}, 'C', "B"), "HF2", "", ""},
        {"Gerbil U and NUL", DocumentBuilder::gerbil(0).gerbilBlockB({"t"}, 'C', "U"), "HF1", "", ""},
        {"Gerbil BU without its NUL", DocumentBuilder::gerbil(0).gerbilBlockA({"t"}, 'C', "BUX"), "HF2", "", ""},
    };
    for (const AttributeCase &c : cases) {
        SCOPED_TRACE(c.name);
        HeaderPhase phase = runHeaderPhase(c.doc);
        ASSERT_EQ(phase.status, ZTKF_OK);
        const std::string block = blockOf(phase.output, c.code);
        // The first RS closes the opening record and the first HNL ends the line, so what lies
        // between is the attribute records and the text.
        const std::size_t textAt = block.find('\x1E') + 1;
        expectStream(block.substr(textAt, block.find(HNL) - textAt), c.before + "t" + c.after);
        // Each attribute switched on for a line must be switched off again by the end of the
        // phase, or it would carry over into the body of the document.
        for (int16_t flag : phase.st().attributeActive) EXPECT_EQ(flag, 0);
    }
}

TEST(RunningBlocks, BothLinesOfABlockCarryItsAttributes) {
    // The attribute is closed before each HNL and opened anew on the second line, so it does not
    // stay on across the line end.
    HeaderPhase phase = runHeaderPhase(DocumentBuilder::type3().blockA({"a", "b"}, 0, 0x02));
    ASSERT_EQ(phase.status, ZTKF_OK);
    expectStream(blockOf(phase.output, "HF2"),
                 stream({opening("HF2", "00", "10", "75", "0", "02"), rec("BBT"), "a", rec("EBT"), HNL, rec("BBT"),
                         "b", rec("EBT"), HNL, closing("08", "04")}));
}

TEST(RunningBlocks, GerbilAlignmentLetters) {
    // Only the capitals C and R have placements of their own, 0 and 2. Any other value tried here,
    // a lower-case c and a NUL among them, gives 1 just as L does.
    const std::pair<char, const char *> letters[] = {{'C', "0"}, {'L', "1"}, {'R', "2"}, {'X', "1"}, {'c', "1"},
                                                    {'\0', "1"}};
    for (auto [letter, placement] : letters) {
        SCOPED_TRACE(letter);
        // Both blocks get the same letter, since each has its own alignment field and both must be
        // read by the same rule.
        HeaderPhase phase = runHeaderPhase(DocumentBuilder::gerbil(0).gerbilBlockA({"a"}, letter).gerbilBlockB({"b"}, letter));
        ASSERT_EQ(phase.status, ZTKF_OK);
        expectStream(recordOf(phase.output, "HF2"), opening("HF2", "00", "10", "75", placement, "02"));
        expectStream(recordOf(phase.output, "HF1"), opening("HF1", "00", "10", "75", placement, "02"));
    }
}

// For a second line the expected text starts with the first line and its HNL, because the
// comparison takes in everything the block holds.
struct LongLineCase {
    const char *name;
    DocumentBuilder doc;
    const char *code;
    std::string text;  // what the line holds when its length byte says 255
};

TEST(RunningBlocks, ALengthBeyondTheAreaStopsAtTheArea) {
    const std::string x72(72, 'x'), x71(71, 'x'), x81(81, 'x');
    // The byte after each area is printable, so a walk past the area would show.
    const LongLineCase cases[] = {
        {"WRD block A line 1 (72)", DocumentBuilder::wrd('1').set8(0x148, 255).setBytes(0x149, x72).set8(0x191, 'Y'),
         "HF2", x72},
        {"WRD block A line 2 (71)",
         DocumentBuilder::wrd('1').blockA({"a", "b"}).set8(0x192, 255).setBytes(0x193, x71).set8(0x1DA, 'Y'), "HF2",
         "a" + HNL + x71},
        {"WRD block B line 1 (71)", DocumentBuilder::wrd('1').set8(0x1E4, 255).setBytes(0x1E5, x71).set8(0x22C, 'Y'),
         "HF1", x71},
        {"WRD block B line 2 (71)",
         DocumentBuilder::wrd('1').blockB({"a", "b"}).set8(0x22E, 255).setBytes(0x22F, x71).set8(0x276, 'Y'), "HF1",
         "a" + HNL + x71},
        {"Gerbil block B line 2 (81), before the alignment letters",
         DocumentBuilder::gerbil(0).gerbilBlockB({"a", "b"}, 'L').set8(0x112, 255).setBytes(0x113, x81), "HF1",
         "a" + HNL + x81},
    };
    for (const LongLineCase &c : cases) {
        SCOPED_TRACE(c.name);
        HeaderPhase phase = runHeaderPhase(c.doc);
        ASSERT_EQ(phase.status, ZTKF_OK);
        const std::string block = blockOf(phase.output, c.code);
        const std::size_t textAt = block.find('\x1E') + 1;
        // The last HNL is wanted here, not the first, so that the line end between two lines stays
        // inside the compared text.
        const std::size_t end = block.rfind(HNL);
        expectStream(block.substr(textAt, end - textAt), c.text);
    }
}

}  // namespace
}  // namespace ztk::test
