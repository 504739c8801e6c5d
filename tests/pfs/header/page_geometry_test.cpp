// Page geometry (ERJ, RSM, SFL, STP, SBP) and the version records PWV and PDV.
#include <gtest/gtest.h>

#include "header_phase.h"
#include "support/stream_text.h"

namespace ztk::test {
namespace {

TEST(PageGeometry, TheWorkedExample) {
    HeaderPhase phase = runHeaderPhase(DocumentBuilder::wrd('1').margins(10, 75).page(66, 3, 3));
    ASSERT_EQ(phase.status, ZTKF_OK);
    // The output is cut where TBT begins, so the comparison covers the geometry records and
    // nothing of the tabs.
    expectStream(phase.output.substr(0, phase.output.find("\x1B\x1DTBT")),
                 stream({rec("ERJ"), rec("RSM", "0", "0", "10", "75"), rec("SFL", "0", "0", "66", "60"),
                         rec("STP", "0", "3"), rec("SBP", "3")}));
    // 66 lines less margins of 3 and 3 leave 60, the same number SFL carries. The line width is
    // the right margin less the left one, 75 - 10 = 65, and appears in no record here, only in the
    // state.
    EXPECT_EQ(phase.st().linesPerPage, 60);
    EXPECT_EQ(phase.st().lineWidth, 65);
    EXPECT_EQ(phase.st().leftMargin, 10);
    EXPECT_EQ(phase.st().currentLeftMargin, 10);
}

// The records hold the numbers as unsigned text while the two state fields are signed, so one
// 16-bit value can look different in each: 65529 in SFL is -7 in linesPerPage.
struct GeometryCase {
    const char *name;
    DocumentBuilder doc;
    std::string rsm, sfl, stp, sbp;
    int16_t linesPerPage, lineWidth;
};

TEST(PageGeometry, ValuesAreWrittenAsTheir16BitSelves) {
    // Nothing is clamped or refused. 66 - 3 - 70 gives -7, written as 65529; margins 50 and 20
    // give a width of -30; 32767 - (-2) - 0 is 32769, which the state holds as -32767. With
    // page(-1, -2, 0) two negative values still give a plain 1. The long-page length of 500 must
    // have no effect when the flag is clear, nor for WRD PC even when it is set.
    const GeometryCase cases[] = {
        {"bottom margin beyond the page", DocumentBuilder::wrd('1').page(66, 3, 70), rec("RSM", "0", "0", "10", "75"),
         rec("SFL", "0", "0", "66", "65529"), rec("STP", "0", "3"), rec("SBP", "70"), -7, 65},
        {"right margin left of the left one", DocumentBuilder::wrd('1').margins(50, 20),
         rec("RSM", "0", "0", "50", "20"), rec("SFL", "0", "0", "66", "60"), rec("STP", "0", "3"), rec("SBP", "3"), 60,
         -30},
        {"negative margins and page", DocumentBuilder::wrd('1').margins(-5, -1).page(-1, -2, 0),
         rec("RSM", "0", "0", "65531", "65535"), rec("SFL", "0", "0", "65535", "1"), rec("STP", "0", "65534"),
         rec("SBP", "0"), 1, 4},
        {"lines wrap at 16 bits", DocumentBuilder::wrd('1').page(32767, -2, 0), rec("RSM", "0", "0", "10", "75"),
         rec("SFL", "0", "0", "32767", "32769"), rec("STP", "0", "65534"), rec("SBP", "0"), -32767, 65},
        {"Gerbil: no ERJ, its own offsets", DocumentBuilder::gerbil(0).margins(5, 70).page(60, 2, 4),
         rec("RSM", "0", "0", "5", "70"), rec("SFL", "0", "0", "60", "54"), rec("STP", "0", "2"), rec("SBP", "4"), 54,
         65},
        {"TYPE 3 with the long-page flag clear", DocumentBuilder::type3().longPage(0, 500),
         rec("RSM", "0", "0", "10", "75"), rec("SFL", "0", "0", "66", "60"), rec("STP", "0", "3"), rec("SBP", "3"), 60,
         65},
        {"WRD PC ignores the long-page flag", DocumentBuilder::wrd('1').longPage(1, 500),
         rec("RSM", "0", "0", "10", "75"), rec("SFL", "0", "0", "66", "60"), rec("STP", "0", "3"), rec("SBP", "3"), 60,
         65},
    };
    for (const GeometryCase &c : cases) {
        SCOPED_TRACE(c.name);
        HeaderPhase phase = runHeaderPhase(c.doc);
        ASSERT_EQ(phase.status, ZTKF_OK);
        // ERJ has to be the very first record for each family but Gerbil, hence the comparison
        // with position 0. The literal is split because E would otherwise be read as a further
        // digit of the hex escape.
        EXPECT_EQ(phase.output.find("\x1B\x1D" "ERJ") == 0, c.doc.family() != FAMILY_GERBIL);
        expectStream(recordOf(phase.output, "RSM"), c.rsm);
        expectStream(recordOf(phase.output, "SFL"), c.sfl);
        expectStream(recordOf(phase.output, "STP"), c.stp);
        expectStream(recordOf(phase.output, "SBP"), c.sbp);
        EXPECT_EQ(phase.st().linesPerPage, c.linesPerPage);
        EXPECT_EQ(phase.st().lineWidth, c.lineWidth);
    }
}

// The length is 32 bits wide, unlike the 16-bit page length of the header, and sfl is the whole
// record expected for it.
struct LongPageCase {
    const char *name;
    int32_t length;
    std::string sfl;
};

TEST(PageGeometry, ALongPageIsCutTo32768AndKeepsTheDriversLinesPerPage) {
    // The second number is the cut length less twice the top margin of 3: 32768 - 6 = 32762 and
    // 500 - 6 = 494. The limit is applied to the full signed value before it is narrowed: 0x12345
    // is 74565 and becomes 32768, not its low half 0x2345. A negative length lies below the limit
    // and passes, so -1 gives 65535 and 65529, and 0 gives 65530.
    const LongPageCase cases[] = {
        {"100000", 100000, rec("SFL", "0", "0", "32768", "32762")},
        {"32768", 32768, rec("SFL", "0", "0", "32768", "32762")},
        {"32769", 32769, rec("SFL", "0", "0", "32768", "32762")},
        {"0x7FFFFFFF", 0x7FFFFFFF, rec("SFL", "0", "0", "32768", "32762")},
        {"500", 500, rec("SFL", "0", "0", "500", "494")},
        {"0", 0, rec("SFL", "0", "0", "0", "65530")},
        {"-1: its low 16 bits", -1, rec("SFL", "0", "0", "65535", "65529")},
        {"0x12345 is more than 32768", 0x12345, rec("SFL", "0", "0", "32768", "32762")},
    };
    // TYPE 3 and TYPE 4 must treat a long page alike, so each length runs through both.
    for (bool later : {false, true}) {
        for (const LongPageCase &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (later ? " (TYPE 4)" : " (TYPE 3)"));
            DocumentBuilder doc = later ? DocumentBuilder::type4() : DocumentBuilder::type3();
            // The bottom margin of the header plays no part: the top one stands for it.
            HeaderPhase phase = runHeaderPhase(doc.page(66, 3, 9).longPage(1, c.length));
            // If the bottom margin of 9 were used, a length of 500 would give 488 in SFL and SBP
            // would say 9.
            ASSERT_EQ(phase.status, ZTKF_OK);
            expectStream(recordOf(phase.output, "SFL"), c.sfl);
            expectStream(recordOf(phase.output, "SBP"), rec("SBP", "3"));
            // The state does not follow the long page: linesPerPage is 66 for each length, neither
            // the second number of SFL nor the 60 of an ordinary page with margins of 3.
            EXPECT_EQ(phase.st().linesPerPage, 66);
        }
    }
}

// The expected PWV and PDV are kept apart so that a case can ask for the first without the second.
struct VersionCase {
    const char *name;
    DocumentBuilder doc;
    std::string pwv, pdv;
};

TEST(VersionRecords, PwvAndPdvCarryTheHeaderBytesAsTheyAre) {
    const std::string longText(81, 'h');  // one byte beyond the area
    // The number is cut to four characters with its sign counted, so -12345 becomes -123 and 10000
    // becomes 1000. The two bytes after it are written as two upper-case hex digits. The version
    // is copied by length: the bytes 1E FF 00 placed behind its '1' all come out, the NUL
    // included, which is why those strings are built with an explicit size. The PWV text is not
    // held to its area, so all 81 letters are written.
    const VersionCase cases[] = {
        {"defaults", DocumentBuilder::wrd('1'), rec("PWV", "WRD PC", "1.00", "0", "00", "00", ""), ""},
        {"number 7, bytes and text", DocumentBuilder::wrd('2').pwv(7, 0xAB, 0x05, "Hello"),
         rec("PWV", "WRD PC", "2.00", "7", "AB", "05", "Hello"), ""},
        {"number -12345 cut to four characters", DocumentBuilder::wrd('1').pwv(-12345, 0, 0, ""),
         rec("PWV", "WRD PC", "1.00", "-123", "00", "00", ""), ""},
        {"number 10000 cut to four digits", DocumentBuilder::wrd('1').pwv(10000, 0, 0, ""),
         rec("PWV", "WRD PC", "1.00", "1000", "00", "00", ""), ""},
        {"number -1", DocumentBuilder::wrd('1').pwv(-1, 0, 0, ""), rec("PWV", "WRD PC", "1.00", "-1", "00", "00", ""),
         ""},
        {"a text longer than its area runs on", DocumentBuilder::wrd('1').pwv(0, 0, 0, longText),
         rec("PWV", "WRD PC", "1.00", "0", "00", "00", longText), ""},
        {"odd bytes in the type and version fields",
         DocumentBuilder::wrd('1').setBytes(0x28A, std::string("\x1E\xFF\x00", 3)),
         rec("PWV", "WRD PC", std::string("1\x1E\xFF\x00", 4), "0", "00", "00", ""), ""},
        {"PDV text", DocumentBuilder::wrd('1').pdv("draft 3"), rec("PWV", "WRD PC", "1.00", "0", "00", "00", ""),
         rec("PDV", "draft 3")},
        {"TYPE 3 writes them too", DocumentBuilder::type3().pdv("p"), rec("PWV", "TYPE 3", "2.00", "0", "00", "00", ""),
         rec("PDV", "p")},
        {"TYPE 4 too", DocumentBuilder::type4(), rec("PWV", "TYPE 4", "2.00", "0", "00", "00", ""), ""},
    };
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(c.name);
        HeaderPhase phase = runHeaderPhase(c.doc);
        ASSERT_EQ(phase.status, ZTKF_OK);
        const std::size_t at = phase.output.find("\x1B\x1DPWV");
        ASSERT_NE(at, std::string::npos);
        // PWV and PDV are the last records of the phase, so comparing from PWV to the end also
        // catches anything written after them.
        expectStream(phase.output.substr(at), c.pwv + c.pdv);
    }
}

TEST(VersionRecords, APdvLengthOfZeroWritesNoPdvEvenWithBytesInItsArea) {
    // The bytes are put into the area without setting a length, so the length alone must decide
    // whether PDV is written, not what the area holds.
    HeaderPhase phase = runHeaderPhase(DocumentBuilder::wrd('1').setBytes(0x2E5, "left over"));
    ASSERT_EQ(phase.status, ZTKF_OK);
    EXPECT_EQ(recordOf(phase.output, "PDV"), "");
}

}  // namespace
}  // namespace ztk::test
