// The layout header inside whole conversions: what the driver's output holds before the text.
#include <gtest/gtest.h>

#include "header_phase.h"
#include "support/convert.h"
#include "support/stream_text.h"

namespace ztk::test {
namespace {

// Converts whole built documents and checks status and output, mainly the records that stand
// before the text. Recognition comes first and leads to the DID record, then the header phase adds
// its own records or refuses the document, and the text follows only after a header that passed.
// The expected streams are put together from the same record helpers for all families, so a
// changed default margin or record layout shows in several tests at once.
TEST(HeaderDocuments, AHeaderThatDoesNotFitItsFamilyEndsAfterTheDidRecord) {
    struct Case {
        const char *name;
        DocumentBuilder doc;
    };
    // Recognition reads only the low byte of the Gerbil release; the header phase reads all 16 bits.
    const Case cases[] = {
        {"release 258", DocumentBuilder::gerbil(2).set8(0x1F9, 0x01)},
        {"release 259 of the later release", DocumentBuilder::gerbil(3).set8(0x1F9, 0x01)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentBuilder doc = c.doc;
        const Conversion result = convert(doc.text("x").endText().build());
        EXPECT_EQ(result.status, ZTKF_NOT_RECOGNISED);
        expectStream(result.output, rec("DID", "8"));
    }
}

TEST(HeaderDocuments, ANegativeGerbilReleaseNumberPasses) {
    // The high byte 0x80 over the low byte 2 makes 0x8002, which is -32766 as a signed 16-bit
    // number. It passes where 258 is refused, so the release is held against an upper limit as a
    // signed value.
    const Conversion result =
        convert(DocumentBuilder::gerbil(2).set8(0x1F9, 0x80).text("x").hardLineEnd().endText().build());
    EXPECT_EQ(result.status, ZTKF_OK);
    EXPECT_EQ(result.output.rfind(rec("DID", "8") + rec("RSM", "0", "0", "10", "75"), 0), 0u);
}

struct PrefixCase {
    const char *name;
    DocumentBuilder doc;
    std::string header;  // what the output holds after DID, before the text
};

TEST(HeaderDocuments, TheHeaderRecordsOpenTheStreamOfEachFamily) {
    // Column 8 is the top bit of set byte 1, hence 00, 80 and eighteen zero bytes to fill the
    // twenty.
    const std::string set8 = hexParams({0x00, 0x80}) + zeroParams(18);
    const std::string empty = zeroParams(20);
    const std::string geometry =
        stream({rec("RSM", "0", "0", "10", "75"), rec("SFL", "0", "0", "66", "60"), rec("STP", "0", "3"), rec("SBP", "3")});
    const std::string block = stream({rec("HF2", "00", "0", "10", "75", "0", "02"), "Page ", rec("PPN"), rec("HNL"),
                                      rec("HFX", "06", "04")});
    // The families differ in what surrounds the shared geometry: Gerbil has no ERJ, TBT or PWV but
    // still writes empty STB and NTB sets, while TYPE 4 has no ruler records at all.
    const PrefixCase cases[] = {
        {"WRD PC", DocumentBuilder::wrd('1').tab(8).blockA({"Page *1*"}).pdv("d"),
         stream({rec("ERJ"), geometry, rec("TBT", "1", "00"), recOpen("STB") + set8 + set8 + "\x1E",
                 recOpen("NTB") + set8 + zeroParams(32) + "\x1E", block,
                 rec("PWV", "WRD PC", "1.00", "0", "00", "00", ""), rec("PDV", "d")})},
        {"TYPE 4", DocumentBuilder::type4().blockA({"Page *1*"}),
         stream({rec("ERJ"), geometry, block, rec("PWV", "TYPE 4", "2.00", "0", "00", "00", "")})},
        {"Gerbil", DocumentBuilder::gerbil(0).gerbilBlockA({"Page *1*"}),
         stream({geometry, recOpen("STB") + empty + empty + "\x1E", recOpen("NTB") + empty + zeroParams(32) + "\x1E",
                 block})},
    };
    for (const PrefixCase &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentBuilder doc = c.doc;
        const Conversion result = convert(doc.startText().text("Hi").hardLineEnd().endText().build());
        EXPECT_EQ(result.status, ZTKF_OK);
        const std::string expected = rec("DID", "8") + c.header;
        expectStream(result.output.substr(0, expected.size()), expected);
        EXPECT_NE(textPart(result.output).find("Hi"), std::string::npos);
    }
}

// The left margin byte 0x0A arrives as 10. The missing right one comes out as 65535, which is -1
// written as an unsigned 16-bit number, and the conversion still ends with ZTKF_OK.
TEST(HeaderDocuments, AFormatBlockCutByTheEndOfTheInput) {
    // The margins in force are the header's, 10 and 75; the right margin byte is missing.
    const Conversion result =
        convert(DocumentBuilder::type4().startText().text("ab").body(std::string("\x07\x09\x01\x0A", 4)).build());
    EXPECT_EQ(result.status, ZTKF_OK);
    expectStream(textPart(result.output), stream({"ab", rec("RSM", "10", "75", "10", "65535")}));
}

}  // namespace
}  // namespace ztk::test
