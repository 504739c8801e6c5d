// The shared line routines: line bytes, the alignment flag, RSP, SNL to HNL, blanks, CTX, AFR, DTB.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pfs/lines/line_records.h"
#include "pfs/lines/lines_fixture.h"
#include "stream/records.h"

namespace ztk::test {
namespace {

// A boundary answers 0 and any other byte -1, and the byte is left in lineByte, in some cases
// without its 0x10 bit. Type3 0x12 is stored as 0x02 and counts as double: lineSpacing 4,
// spacingState 1. Wrd 0x1D keeps the bit and is no boundary. The same value can differ by family:
// 0x0D is double spacing for gerbil, a plain soft end for wrd and no line byte for type3.
TEST(ExamineLineByte, BoundariesAndSpacingByFamily) {
    struct Case {
        const char *name;
        DocFamily family;
        uint8_t byte;
        bool boundary;
        uint8_t lineByte;
        int16_t lineSpacing;
        int16_t spacingState;
    };
    const Case cases[] = {
        {"wrd soft end", FAMILY_WRD, 0x0D, true, 0x0D, 2, 0},
        {"wrd hard end is no boundary", FAMILY_WRD, 0x1D, false, 0x1D, 2, 0},
        {"wrd 0x10 reduces to 0x00, no boundary", FAMILY_WRD, 0x10, false, 0x00, 2, 0},
        {"wrd end of text", FAMILY_WRD, 0x0E, true, 0x0E, 2, 0},
        {"wrd 0x1E is not reduced", FAMILY_WRD, 0x1E, false, 0x1E, 2, 0},
        {"wrd letter", FAMILY_WRD, 'A', false, 'A', 2, 0},
        {"type3 0x00 single", FAMILY_TYPE3, 0x00, true, 0x00, 2, 0},
        {"type3 0x11 hard single", FAMILY_TYPE3, 0x11, true, 0x01, 2, 0},
        {"type3 0x12 hard double", FAMILY_TYPE3, 0x12, true, 0x02, 4, 1},
        {"type3 0x03 double", FAMILY_TYPE3, 0x03, true, 0x03, 4, 1},
        {"type3 0x0D is no line byte", FAMILY_TYPE3, 0x0D, false, 0x0D, 2, 0},
        {"type3 end of text", FAMILY_TYPE3, 0x0E, true, 0x0E, 2, 0},
        {"gerbil 0x0C single", FAMILY_GERBIL, 0x0C, true, 0x0C, 2, 0},
        {"gerbil 0x0D double", FAMILY_GERBIL, 0x0D, true, 0x0D, 4, 1},
        {"gerbil hard 0x1D is no boundary", FAMILY_GERBIL, 0x1D, false, 0x1D, 2, 0},
        {"gerbil hard 0x1C is no boundary", FAMILY_GERBIL, 0x1C, false, 0x1C, 2, 0},
        {"gerbil end of text", FAMILY_GERBIL, 0x0E, true, 0x0E, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state per case, because lineSpacing and spacingState outlast a call and would
        // carry a double-spaced case into the next one.
        Harness h("", c.family);
        EXPECT_EQ(examineLineByte(h.st, c.byte), c.boundary ? 0 : -1);
        EXPECT_EQ(h.st.lineByte, c.lineByte);
        EXPECT_EQ(h.st.lineSpacing, c.lineSpacing);
        EXPECT_EQ(h.st.spacingState, c.spacingState);
    }
}

// 0x0D raises lineSpacing to 4 and sets spacingState; 0x0C brings lineSpacing back to 2 but does
// not clear the state. Code that acts on spacingState must therefore cope with an old and a new
// spacing that are equal.
TEST(ExamineLineByte, PendingChangeStaysPendingWhenSpacingReturns) {
    Harness h("", FAMILY_GERBIL);
    examineLineByte(h.st, 0x0D);
    examineLineByte(h.st, 0x0C);
    EXPECT_EQ(h.st.lineSpacing, 2);
    EXPECT_EQ(h.st.spacingState, 1);
}

TEST(ExamineLineByte, ACharacterLooksForADecimalTab) {
    // A line byte that is no boundary goes through the decimal-tab check like a full stop.
    Harness h("");
    // The column looked up is leftMargin + lineColumn, here 10 + 20 = 30, which is the decimal
    // stop.
    setTabs(h.st, {30, 70}, "DN");
    h.st.leftMargin = 10;
    h.st.lineColumn = 20;
    written(h, " 12");
    // The result is still -1: the DTB is a side effect on output already written and does not turn
    // the character into a boundary.
    EXPECT_EQ(examineLineByte(h.st, 'x'), -1);
    expectStream(h.output(), stream({" ", rec("DTB"), "12"}));
}

// Unlike examineLineByte, this routine does not take the 0x10 bit off first. So type3 0x10 allows
// the test although its bit 0 is clear, and the other families allow it even for 0x00 and 0x02.
TEST(NoteAlignmentTest, BitZeroDecidesInFamilyOne) {
    struct Case {
        DocFamily family;
        uint8_t byte;
        uint8_t allowed;
    };
    const Case cases[] = {
        {FAMILY_TYPE3, 0x00, 0}, {FAMILY_TYPE3, 0x01, 1}, {FAMILY_TYPE3, 0x02, 0}, {FAMILY_TYPE3, 0x03, 1},
        {FAMILY_TYPE3, 0x10, 1},  // compared as given: only 0x00 and 0x02 forbid
        {FAMILY_TYPE3, 0x0E, 1}, {FAMILY_WRD, 0x00, 1}, {FAMILY_GERBIL, 0x02, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " byte " << int(c.byte));
        Harness h("", c.family);
        // 7 is neither answer, so a match shows that the routine stores the flag in both
        // directions instead of leaving an old value.
        h.st.alignmentTestAllowed = 7;
        noteAlignmentTest(h.st, c.byte);
        EXPECT_EQ(h.st.alignmentTestAllowed, c.allowed);
    }
}

// The record takes its old value from currentSpacing and its new one from lineSpacing, then makes
// the new one current. The second call therefore announces 4 to 2 without being told the old
// spacing.
TEST(WriteSpacingRecord, AnnouncesOldAndNewSpacing) {
    Harness h("");
    h.st.lineEndRewriteAllowed = 1;
    h.st.lineSpacing = 4;
    writeSpacingRecord(h.st);
    EXPECT_EQ(h.st.currentSpacing, 4);
    EXPECT_EQ(h.st.wideSpacing, 1);
    // With the flag cleared, the next hardenPreviousLineEnd changes nothing and only sets it
    // again.
    EXPECT_EQ(h.st.lineEndRewriteAllowed, 0);
    h.st.lineSpacing = 2;
    writeSpacingRecord(h.st);
    EXPECT_EQ(h.st.wideSpacing, 0);
    expectStream(h.output(), stream({rec("RSP", "2", "4"), rec("RSP", "4", "2")}));
}

TEST(HardenPreviousLineEnd, RewritesOnlyASoftLastRecord) {
    // Behind the GS of an SNL record stand four bytes, the three letters and the RS. With 34
    // fillers the GS is the 39th byte from the end, the last place the search reaches; with 35 it
    // is the 40th and out of reach.
    const std::string tail34(34, 'x'), tail35(35, 'x');
    struct Case {
        const char *name;
        std::string before, after;
    };
    const Case cases[] = {
        {"soft end", "text" + rec("SNL"), "text" + rec("HNL")},
        {"hard end stays", "text" + rec("HNL"), "text" + rec("HNL")},
        {"other record stays", rec("SNL") + rec("SNP"), rec("SNL") + rec("SNP")},
        {"no record at all", "plain text", "plain text"},
        {"empty output", "", ""},
        // The GS is the 39th byte back: the record is found, and what followed it is not kept.
        {"record 39 bytes back", rec("SNL") + tail34, rec("HNL")},
        {"record 40 bytes back", rec("SNL") + tail35, rec("SNL") + tail35},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h("");
        written(h, c.before);
        // The flag has to be 1 beforehand, otherwise the call would return without looking at the
        // output and the rewriting cases would fail.
        h.st.lineEndRewriteAllowed = 1;
        EXPECT_EQ(hardenPreviousLineEnd(h.st), ZTKF_OK);
        EXPECT_EQ(h.st.lineEndRewriteAllowed, 1);
        expectStream(h.output(), c.after);
    }
}

TEST(HardenPreviousLineEnd, RightAfterASpacingRecordOnlyAllowsTheNextCall) {
    Harness h("");
    written(h, rec("SNL"));
    h.st.lineEndRewriteAllowed = 0;
    hardenPreviousLineEnd(h.st);
    EXPECT_EQ(h.st.lineEndRewriteAllowed, 1);
    // Checked between the two calls: the first must leave the SNL alone, so that the HNL at the
    // end can only come from the second.
    EXPECT_EQ(h.outputSoFar(), rec("SNL"));
    hardenPreviousLineEnd(h.st);
    expectStream(h.output(), rec("HNL"));
}

// The blank already in buffer[0] is not part of the result: "  ab" behind it gives 2, not 3. The
// character that stops the count is handed back to the reader, so a caller can go on reading as if
// it had not been touched.
TEST(CountLeadingSpaces, ConsumesBlanksAndGivesBackTheFirstOther) {
    struct Case {
        const char *name;
        std::string input;  // after the blank already in buffer[0]
        int result;
        std::string rest;   // what the reader delivers afterwards
    };
    const Case cases[] = {
        {"three blanks", "  ab", 2, "ab"},
        {"one blank", "ab", 0, "ab"},
        {"input ends among the blanks", "   ", 3, ""},
        {"input ends after the blank", "", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.input);
        uint8_t *buffer = h.buffer();
        buffer[0] = ' ';
        EXPECT_EQ(countLeadingSpaces(h.st, buffer), c.result);
        EXPECT_EQ(drain(h), c.rest);
    }
}

// The CTX goes straight to the output, while the text goes back in front of the unread input and
// passes through the reader again. The last CTX field is the indentation plus one, 20 + 1 = 21.
TEST(AlignmentRecords, CentredLineIsReadAgainBetweenCtxAndEct) {
    Harness h("rest");
    h.st.leftMargin = 10;
    h.st.lineWidth = 65;
    h.st.lineIndent = 20;
    h.st.indentOpen = 1;
    uint8_t *buffer = h.buffer();
    const std::string line = "Title\x0D";
    std::copy(line.begin(), line.end(), buffer);
    // The end pointer stands on the line byte, just past "Title". That 0x0D is not read again;
    // 0xFF and 0x1D take its place.
    writeCentreRecord(h.st, buffer, buffer + 5);
    EXPECT_EQ(drain(h), "Title\xFF\x1D" "rest");
    EXPECT_EQ(h.st.alignedLineOpen, 1);
    EXPECT_EQ(h.st.indentOpen, 0);
    expectStream(h.output(), rec("CTX", "0", "27", "21"));
}

// Works like the centred line, but only 0x1D follows the text, as there is no closing record. The
// fields are the left margin, margin plus width (10 + 65 = 75) and the indentation as it is,
// without the one that CTX adds.
TEST(AlignmentRecords, FlushRightLineEndsHard) {
    Harness h("rest");
    h.st.leftMargin = 10;
    h.st.lineWidth = 65;
    h.st.lineIndent = 30;
    h.st.indentOpen = 1;
    uint8_t *buffer = h.buffer();
    const std::string line = "Page 1\x0D";
    std::copy(line.begin(), line.end(), buffer);
    writeFlushRightRecord(h.st, buffer, buffer + 6);
    EXPECT_EQ(drain(h), "Page 1\x1D" "rest");
    EXPECT_EQ(h.st.alignedLineOpen, 1);
    EXPECT_EQ(h.st.indentOpen, 0);
    expectStream(h.output(), rec("AFR", "10", "75", "30"));
}

// A mark needs a digit as the last byte written and a decimal stop at the current column. The DTB
// goes behind the nearest blank or record in front of the number. If neither is in reach the text
// stays as it is, yet forceHardLineEnd is set all the same.
TEST(CheckDecimalTab, NumberEndingAtADecimalStop) {
    // Stops at 20 (normal) and 30 (decimal), right margin 75; left margin 10.
    const std::string digits40(40, '1'), digits39(39, '1');
    struct Case {
        const char *name;
        std::string before;
        int16_t lineColumn;
        std::string after;
        int16_t forced;
    };
    const Case cases[] = {
        {"blank in front", "Total 12", 20, "Total " + rec("DTB") + "12", 1},
        {"record in front", rec("HNL") + "12", 20, rec("HNL") + rec("DTB") + "12", 1},
        {"letter before the point", "ab", 20, "ab", 0},
        {"normal stop", "Total 12", 10, "Total 12", 0},
        {"between stops", "Total 12", 15, "Total 12", 0},
        {"beyond the last entry", "Total 12", 70, "Total 12", 0},
        // Forty bytes behind the digit fit the look-back area: the blank may be the fortieth.
        {"blank forty bytes back", " " + digits39 + "2", 20, stream({" ", rec("DTB"), digits39, "2"}), 1},
        {"no blank within forty bytes", " " + digits40 + "2", 20, " " + digits40 + "2", 1},
        {"start of the output", "12", 20, "12", 1},
        {"empty output", "", 20, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h("");
        setTabs(h.st, {20, 30, 75}, "NDN");
        h.st.leftMargin = 10;
        // Added to the margin of 10, the columns tried are 30 (decimal), 20 (normal), 25 (no stop)
        // and 80 (past the last entry at 75).
        h.st.lineColumn = c.lineColumn;
        written(h, c.before);
        EXPECT_EQ(checkDecimalTab(h.st), ZTKF_OK);
        EXPECT_EQ(h.st.forceHardLineEnd, c.forced);
        expectStream(h.output(), c.after);
    }
}

TEST(CheckDecimalTab, FollowsTheTableBetweenChecks) {
    // The first number stands on the decimal stop at 30 (stops at 20, 30, 75; margin 10, line
    // column 20). Whatever changes before the second number, that one is marked only when the
    // table then puts a decimal stop at its column.
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing; they work only
        // on the state passed in.
        void (*change)(ConversionState &);
        bool marked;
    };
    // tabGaps holds distances, not columns, so one change shifts all stops behind it. A first gap
    // of 19 moves the stop at 30 to 29, while gaps of 15 and 15 put it back on 30. With margin 0
    // the number stands at column 20, where the first stop has just been made decimal.
    const Case cases[] = {
        {"nothing changed", [](ConversionState &) {}, true},
        {"a gap in front moved", [](ConversionState &st) { st.tabGaps[0] = 19; }, false},
        {"gaps moved, the stop still there", [](ConversionState &st) { st.tabGaps[0] = 15, st.tabGaps[1] = 15; }, true},
        {"the stop made normal", [](ConversionState &st) { st.tabKinds[1] = 'N'; }, false},
        {"the table cut in front of it", [](ConversionState &st) { st.tabCount = 1; }, false},
        {"the margin moved", [](ConversionState &st) { st.leftMargin = 9; }, false},
        {"the margin moved onto another stop", [](ConversionState &st) { st.leftMargin = 0, st.tabKinds[0] = 'D'; }, true},
        {"a gap far behind it changed", [](ConversionState &st) { st.tabGaps[TAB_MEMO_GAPS - 1] = 3; }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h("");
        setTabs(h.st, {20, 30, 75}, "NDN");
        h.st.leftMargin = 10;
        h.st.lineColumn = 20;
        written(h, " 12");
        checkDecimalTab(h.st);
        c.change(h.st);
        // The new blank ends the second look-back, so the first number and its DTB are not touched
        // again.
        written(h, " 34");
        checkDecimalTab(h.st);
        const std::string second = c.marked ? stream({" ", rec("DTB"), "34"}) : " 34";
        expectStream(h.output(), stream({" ", rec("DTB"), "12"}) + second);
    }
}

TEST(CheckDecimalTab, FollowsLongTablesBetweenChecks) {
    // A stop at every column from 1 to 40, decimal at column last + 1 only; the number stands
    // there. The gap in front of that stop then grows by one: the next number, at the same
    // column, stands on the normal stop in front of it.
    for (const int last : {static_cast<int>(TAB_MEMO_GAPS) - 1, static_cast<int>(TAB_MEMO_GAPS) + 3}) {
        // The gap changed below has index last - 1, so one run alters a gap among the first
        // TAB_MEMO_GAPS and the other one beyond them. Both values of last must stay below 40, the
        // number of stops set up here.
        SCOPED_TRACE(last);
        Harness h("");
        std::vector<int> columns;
        std::string kinds;
        for (int k = 1; k <= 40; ++k) columns.push_back(k);
        kinds.assign(40, 'N');
        kinds[static_cast<std::size_t>(last)] = 'D';
        setTabs(h.st, columns, kinds);
        h.st.leftMargin = 0;
        h.st.lineColumn = static_cast<int16_t>(last + 1);
        written(h, " 12");
        checkDecimalTab(h.st);
        // The gaps were all 1. With 2 here the normal stop at index last - 1 moves to column last
        // + 1, where the number stands, and the decimal one moves on to last + 2.
        h.st.tabGaps[static_cast<std::size_t>(last - 1)] = 2;
        written(h, " 34");
        checkDecimalTab(h.st);
        expectStream(h.output(), stream({" ", rec("DTB"), "12 34"}));
    }
}

// The kind is read without first comparing the place with tabCount, so a kind left behind in an
// emptied table still counts. Code that shortens the table must expect this.
TEST(CheckDecimalTab, PlacesBeyondTheTableAreReadAsTheyStand) {
    // No entries in force: the walk stays at column 0 and reads the kind left at place 0.
    Harness h("");
    h.st.tabCount = 0;
    h.st.tabKinds[0] = 'D';
    h.st.leftMargin = 0;
    h.st.lineColumn = 0;
    written(h, " 5");
    checkDecimalTab(h.st);
    expectStream(h.output(), stream({" ", rec("DTB"), "5"}));
}

}  // namespace
}  // namespace ztk::test
