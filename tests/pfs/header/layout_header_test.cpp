// The layout-header phase: validation, the order of its records per family, and its failures.
#include <gtest/gtest.h>

#include "header_phase.h"
#include "support/stream_text.h"

namespace ztk::test {
namespace {

using Codes = std::vector<std::string>;

// One document and the codes of the records its header phase must write. The whole list is
// compared, so an extra, missing or misplaced record fails the case.
struct OrderCase {
    const char *name;
    DocumentBuilder doc;
    Codes codes;
};

TEST(LayoutHeader, WritesTheRecordsOfEachFamilyInOrder) {
    // ERJ leads in the WRD layouts and is absent for Gerbil, which has no TBT either; TYPE 4 drops
    // TBT, STB and NTB together. Block A (HF2) comes before block B (HF1), and both stand after
    // the tab records and before PWV. With version '3' neither PWV nor PDV appears although a PDV
    // text is set, yet the phase still ends with ZTKF_OK.
    const OrderCase cases[] = {
        {"WRD PC", DocumentBuilder::wrd('1'), {"ERJ", "RSM", "SFL", "STP", "SBP", "TBT", "STB", "NTB", "PWV"}},
        {"WRD PC with a PDV text", DocumentBuilder::wrd('2').pdv("x"),
         {"ERJ", "RSM", "SFL", "STP", "SBP", "TBT", "STB", "NTB", "PWV", "PDV"}},
        {"WRD PC of an unlisted version writes no version record", DocumentBuilder::wrd('3').pdv("x"),
         {"ERJ", "RSM", "SFL", "STP", "SBP", "TBT", "STB", "NTB"}},
        {"TYPE 2", DocumentBuilder::type2(), {"ERJ", "RSM", "SFL", "STP", "SBP", "TBT", "STB", "NTB", "PWV"}},
        {"TYPE 3", DocumentBuilder::type3().pdv("x"),
         {"ERJ", "RSM", "SFL", "STP", "SBP", "TBT", "STB", "NTB", "PWV", "PDV"}},
        {"TYPE 4 has no tab record", DocumentBuilder::type4().pdv("x"), {"ERJ", "RSM", "SFL", "STP", "SBP", "PWV", "PDV"}},
        {"Gerbil", DocumentBuilder::gerbil(0), {"RSM", "SFL", "STP", "SBP", "STB", "NTB"}},
        {"Gerbil later release", DocumentBuilder::gerbil(3, true), {"RSM", "SFL", "STP", "SBP", "STB", "NTB"}},
        {"WRD PC with both blocks", DocumentBuilder::wrd('1').blockA({"a"}).blockB({"b"}),
         {"ERJ", "RSM", "SFL", "STP", "SBP", "TBT", "STB", "NTB", "HF2", "HNL", "HFX", "HF1", "HNL", "HFX", "PWV"}},
        {"WRD PC with block B only", DocumentBuilder::wrd('1').blockB({"b"}),
         {"ERJ", "RSM", "SFL", "STP", "SBP", "TBT", "STB", "NTB", "HF1", "HNL", "HFX", "PWV"}},
        {"TYPE 4 with both blocks", DocumentBuilder::type4().blockA({"a"}).blockB({"b"}),
         {"ERJ", "RSM", "SFL", "STP", "SBP", "HF2", "HNL", "HFX", "HF1", "HNL", "HFX", "PWV"}},
        {"Gerbil with both blocks", DocumentBuilder::gerbil(0).gerbilBlockA({"a"}).gerbilBlockB({"b"}),
         {"RSM", "SFL", "STP", "SBP", "STB", "NTB", "HF2", "HNL", "HFX", "HF1", "HNL", "HFX"}},
    };
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.name);
        HeaderPhase phase = runHeaderPhase(c.doc);
        EXPECT_EQ(phase.status, ZTKF_OK);
        EXPECT_EQ(codesOf(phase.output), c.codes);
        EXPECT_EQ(phase.blocksKept, 0) << "the header record is released";
    }
}

// The codes alone would not show a wrong parameter, so one plain header is compared down to its
// separators and zero padding.
TEST(LayoutHeader, AWholeWrdHeaderByteForByte) {
    HeaderPhase phase = runHeaderPhase(DocumentBuilder::wrd('1').margins(10, 75).page(66, 3, 3).tab(8));
    ASSERT_EQ(phase.status, ZTKF_OK);
    // One tab set is 20 parameters, 2 + 18. The stop from tab(8) shows as 0x80 in the second byte:
    // 8 / 8 = 1 gives the byte and 8 % 8 = 0 the bit, counted from the top. STB carries the set
    // twice, 40 parameters; NTB carries it once followed by 32 zeros, 52 in all.
    const std::string set = hexParams({0x00, 0x80}) + zeroParams(18);
    expectStream(phase.output,
                 stream({rec("ERJ"), rec("RSM", "0", "0", "10", "75"), rec("SFL", "0", "0", "66", "60"),
                         rec("STP", "0", "3"), rec("SBP", "3"), rec("TBT", "1", "00"),
                         recOpen("STB") + set + set + "\x1E", recOpen("NTB") + set + zeroParams(12 + 20) + "\x1E",
                         rec("PWV", "WRD PC", "1.00", "0", "00", "00", "")}));
}

// The family and the later-release flag are given apart from the document, so that a header can be
// checked against a family it does not belong to.
struct ValidationCase {
    const char *name;
    DocumentBuilder doc;
    DocFamily family;
    int16_t laterRelease;
    StatusCode status;
};

TEST(LayoutHeader, ValidatesTheHeaderAgainstTheFamily) {
    // The type name fills 0x281 to 0x286, so 0x286 is its last letter, and 0x289 is the first
    // digit of the version. For FAMILY_TYPE3 the flag picks the one type accepted: TYPE 3 when it
    // is 0, TYPE 4 when it is 1. The Gerbil release is a signed little-endian 16-bit number with
    // an upper limit of 2, or 3 with the flag: bytes 02 01 make 258 and are refused, bytes 77 80
    // make -32649 and pass.
    const ValidationCase cases[] = {
        {"WRD PC passes", DocumentBuilder::wrd('1'), FAMILY_WRD, 0, ZTKF_OK},
        {"TYPE 2 passes", DocumentBuilder::type2(), FAMILY_WRD, 0, ZTKF_OK},
        {"WRD type name ending in X", DocumentBuilder::wrd('1').set8(0x286, 'X'), FAMILY_WRD, 0, ZTKF_NOT_RECOGNISED},
        {"WRD unlisted version still passes", DocumentBuilder::wrd('9'), FAMILY_WRD, 0, ZTKF_OK},
        {"TYPE 3 passes without the later release", DocumentBuilder::type3(), FAMILY_TYPE3, 0, ZTKF_OK},
        {"TYPE 3 fails with the later release", DocumentBuilder::type3(), FAMILY_TYPE3, 1, ZTKF_NOT_RECOGNISED},
        {"TYPE 4 passes with the later release", DocumentBuilder::type4(), FAMILY_TYPE3, 1, ZTKF_OK},
        {"TYPE 4 fails without it", DocumentBuilder::type4(), FAMILY_TYPE3, 0, ZTKF_NOT_RECOGNISED},
        {"TYPE 3 of version 1", DocumentBuilder::type3().set8(0x289, '1'), FAMILY_TYPE3, 0, ZTKF_NOT_RECOGNISED},
        {"a WRD PC header read as TYPE3", DocumentBuilder::wrd('2'), FAMILY_TYPE3, 0, ZTKF_NOT_RECOGNISED},
        {"Gerbil release 2", DocumentBuilder::gerbil(2), FAMILY_GERBIL, 0, ZTKF_OK},
        {"Gerbil release 3 without the later release", DocumentBuilder::gerbil(3), FAMILY_GERBIL, 0,
         ZTKF_NOT_RECOGNISED},
        {"Gerbil release 3 with it", DocumentBuilder::gerbil(3), FAMILY_GERBIL, 1, ZTKF_OK},
        {"Gerbil release 4 with it", DocumentBuilder::gerbil(4), FAMILY_GERBIL, 1, ZTKF_NOT_RECOGNISED},
        {"Gerbil release 258 (bytes 02 01)", DocumentBuilder::gerbil(2).set8(0x1F9, 0x01), FAMILY_GERBIL, 0,
         ZTKF_NOT_RECOGNISED},
        {"Gerbil negative release number", DocumentBuilder::gerbil(0).set8(0x1F8, 0x77).set8(0x1F9, 0x80),
         FAMILY_GERBIL, 0, ZTKF_OK},
    };
    for (const ValidationCase &c : cases) {
        SCOPED_TRACE(c.name);
        HeaderPhase phase = runHeaderPhaseAs(c.doc, c.family, c.laterRelease);
        EXPECT_EQ(phase.status, c.status);
        // Validation has to finish before the first record is written; otherwise a refused header
        // would leave an ERJ or RSM behind in the output.
        if (c.status != ZTKF_OK) {
            EXPECT_EQ(phase.output, "") << "a refused header writes nothing";
        }
        EXPECT_EQ(phase.blocksKept, 0) << "the header record is released";
    }
}

TEST(LayoutHeader, LeavesTheInputOnTheFirstByteOfTheText) {
    struct Case {
        const char *name;
        DocumentBuilder doc;
    };
    // The header takes 1024 bytes in the WRD layout and 512 for Gerbil, and the text starts right
    // behind it. The literals are split after \x0D because a hex escape swallows every hex digit
    // that follows, and A to D are hex digits.
    const Case cases[] = {
        {"WRD layout: offset 1024", DocumentBuilder::wrd('1').body("\x0C\x0D" "ABCD")},
        {"Gerbil: offset 512", DocumentBuilder::gerbil(0).body("\x0C\x0D" "ABCD")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.doc.build(), c.doc.family());
        // The phase is called directly on a harness held here, because the input must still be
        // readable afterwards. Stopping one byte early or late would shift all three bytes read
        // below.
        ASSERT_EQ(readLayoutHeader(h.st, h.buffer()), ZTKF_OK);
        EXPECT_EQ(readByte(h.st), 0x0C);
        EXPECT_EQ(readByte(h.st), 0x0D);
        EXPECT_EQ(readByte(h.st), 'A');
    }
}

TEST(LayoutHeader, FailuresBeforeAnyRecordWriteNothing) {
    const std::string doc = DocumentBuilder::wrd('1').blockA({"x"}).build();
    {
        SCOPED_TRACE("no memory for the header record");
        Harness h(doc);
        // failAlloc names the failing call by its number, so one more than the calls made so far
        // is the next allocation, however many the harness needed for itself.
        h.st.hooks.failAlloc = h.st.hooks.allocCalls + 1;
        EXPECT_EQ(readLayoutHeader(h.st, h.buffer()), ZTKF_NO_WORK_BLOCK);
        EXPECT_EQ(h.output(), "");
    }
    {
        SCOPED_TRACE("the read of the header fails");
        Harness h(doc, FAMILY_WRD, 0, 512);  // the header needs a refill of the input buffer
        h.st.hooks.failRead = h.st.hooks.readCalls + 1;
        // Taken after the harness is set up, so the comparison covers just what the phase
        // allocates and must give back when the read fails.
        const std::size_t before = h.st.heap.blocksOut;
        EXPECT_EQ(readLayoutHeader(h.st, h.buffer()), ZTKF_READ_FAILED);
        EXPECT_EQ(h.st.heap.blocksOut, before);
        EXPECT_EQ(h.output(), "");
    }
}

// Makes the first write to the file fail at the byte where the bytes of piece begin in the
// phase's output, and answers the phase's status.
StatusCode failingWriteAt(const DocumentBuilder &doc, const std::string &piece) {
    // A run without a failure finds where the piece stands. The position holds for the second run
    // too, because the buffer size decides when bytes reach the file, not which bytes are written.
    const std::string whole = runHeaderPhase(doc).output;
    const std::size_t p = whole.find(piece);
    EXPECT_NE(p, std::string::npos);
    // With buffers of size B the first file write comes with output byte 2B - 1 (counting from 0).
    const auto size = static_cast<uint16_t>((p + 2) / 2);
    // With p = 101 the size is 103 / 2 = 51 and the write comes with byte 2 * 51 - 1 = 101, the
    // first of the piece. With p = 100 the size is again 51, so the write comes with the second
    // byte. A piece must therefore be at least two bytes long.
    Harness h(doc.build(), doc.family(), doc.laterRelease() ? 1 : 0, size);
    h.st.hooks.failWrite = h.st.hooks.writeCalls + 1;
    const std::size_t before = h.st.heap.blocksOut;
    const StatusCode status = readLayoutHeader(h.st, h.buffer());
    // The failure has to be recorded in the state as well as returned, and the header record must
    // be released on this way out too.
    EXPECT_EQ(h.st.firstStatus, ZTKF_WRITE_FAILED);
    EXPECT_EQ(h.st.heap.blocksOut, before);
    return status;
}

TEST(LayoutHeader, AFailedWriteOfBlockOrVersionTextEndsThePhaseWithStatus4) {
    // Sixty equal letters make the search land on the wanted text and still fit the 72-byte area
    // of a block's first line. The four calls place the failure in block A, block B, PWV and PDV
    // in turn.
    const std::string text(60, 'q');
    EXPECT_EQ(failingWriteAt(DocumentBuilder::wrd('1').blockA({text}), text), ZTKF_WRITE_FAILED);
    EXPECT_EQ(failingWriteAt(DocumentBuilder::wrd('1').blockB({text}), text), ZTKF_WRITE_FAILED);
    EXPECT_EQ(failingWriteAt(DocumentBuilder::wrd('1').pwv(0, 0, 0, text), text), ZTKF_WRITE_FAILED);
    EXPECT_EQ(failingWriteAt(DocumentBuilder::wrd('1').pdv(text), text), ZTKF_WRITE_FAILED);
}

}  // namespace
}  // namespace ztk::test
