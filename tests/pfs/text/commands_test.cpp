// Embedded commands: every name and argument form, unlisted commands, and the give-back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pfs/text/text_feed.h"
#include "support/stream_text.h"

namespace ztk::test {
namespace {

// Feeds text with commands written between asterisks and checks the record each one turns into. A
// listed name gets its own record, an unlisted one is kept whole in an ITR record, and an asterisk
// that opens no command is written as text while the bytes read after it go back to be read again.
// The later tests follow that give-back through the column, the progress count and the push-back
// depth. "Family2" in a test name is GERBIL in its cases.
const std::string SNL_AFTER = rec("SNL");

// Names match in either case and must be whole words, so NEWPAGE is unlisted while "NEW whatever"
// is a new page. JUSTIFY switches on only for exactly Y or for an argument that starts with YES:
// "YESTERDAY" gives BRJ, but "YE" and "Y N" give ERJ. PRINTER splits its argument at commas, drops
// the blank after one and keeps empty codes as empty fields. GRAPH and JOIN add a soft line end
// even without an argument.
TEST(Commands, NamesAndTheirArguments) {
    runCases({
        {"NEW PAGE", FAMILY_WRD, "*NEW PAGE*", rec("HNP")},
        {"new page in lower case", FAMILY_WRD, "*new page*", rec("HNP")},
        {"N", FAMILY_TYPE3, "*N*", rec("HNP")},
        {"NEW, any word after it", FAMILY_GERBIL, "*NEW whatever*", rec("HNP")},
        {"NEWPAGE is no command", FAMILY_WRD, "*NEWPAGE*", rec("ITR", "*NEWPAGE*")},
        {"JUSTIFY Y", FAMILY_WRD, "*JUSTIFY Y*", rec("BRJ")},
        {"JUSTIFY yes", FAMILY_WRD, "*JUSTIFY yes*", rec("BRJ")},
        {"JUSTIFY YESTERDAY begins with YES", FAMILY_TYPE3, "*JUSTIFY YESTERDAY*", rec("BRJ")},
        {"jy y", FAMILY_TYPE3, "*jy y*", rec("BRJ")},
        {"JUSTIFY NO", FAMILY_WRD, "*JUSTIFY NO*", rec("ERJ")},
        {"JUSTIFY Y N", FAMILY_WRD, "*JUSTIFY Y N*", rec("ERJ")},
        {"JUSTIFY YE", FAMILY_WRD, "*JUSTIFY YE*", rec("ERJ")},
        {"JUSTIFY and a blank only", FAMILY_WRD, "*JUSTIFY *", rec("ERJ")},
        {"JUSTIFY without an argument", FAMILY_WRD, "*JUSTIFY*", rec("ERJ")},
        {"GRAPH keeps its argument as typed", FAMILY_WRD, "*graph My Pic*",
         stream({rec("IGR", "My Pic"), SNL_AFTER})},
        {"G", FAMILY_TYPE3, "*G chart*", stream({rec("IGR", "chart"), SNL_AFTER})},
        {"GRAPH without an argument", FAMILY_WRD, "*GRAPH*", stream({rec("IGR", ""), SNL_AFTER})},
        {"JOIN", FAMILY_GERBIL, "*JOIN other.doc*", stream({rec("FIC", "other.doc"), SNL_AFTER})},
        {"J", FAMILY_WRD, "*J x*", stream({rec("FIC", "x"), SNL_AFTER})},
        {"JOIN without an argument", FAMILY_TYPE3, "*JOIN*", stream({rec("FIC", ""), SNL_AFTER})},
        {"PRINTER with codes", FAMILY_WRD, "*PRINTER 27, 15*", rec("PCD", "27", "15")},
        {"P with an empty code", FAMILY_GERBIL, "*P 27,,15*", rec("PCD", "27", "", "15")},
        {"PRINTER without an argument", FAMILY_WRD, "*PRINTER*", rec("PCD", "")},
        {"(T)", FAMILY_WRD, "*(T)*", rec("ITR", "*(T)*")},
        {"(r) with a note", FAMILY_TYPE3, "*(r) note*", rec("ITR", "*(r) note*")},
        {"unlisted words keep their case", FAMILY_WRD, "*Page 3 of 9*", rec("ITR", "*Page 3 of 9*")},
    });
}

// What GERBIL does not list takes the ITR route with its text intact. The (T) case gives the same
// record as in WRD, so JUSTIFY and GRAPH are the ones that tell the families apart.
TEST(Commands, Family2KnowsOnlyJoinPrinterAndNew) {
    runCases({
        {"JUSTIFY", FAMILY_GERBIL, "*JUSTIFY YES*", rec("ITR", "*JUSTIFY YES*")},
        {"GRAPH", FAMILY_GERBIL, "*GRAPH pic*", rec("ITR", "*GRAPH pic*")},
        {"(T)", FAMILY_GERBIL, "*(T)*", rec("ITR", "*(T)*")},
        {"JOIN", FAMILY_GERBIL, "*J f*", stream({rec("FIC", "f"), SNL_AFTER})},
        {"PRINTER", FAMILY_GERBIL, "*PRINTER 7*", rec("PCD", "7")},
        {"NEW", FAMILY_GERBIL, "*N*", rec("HNP")},
    });
}

// A blank or a second asterisk right after an asterisk means it opens nothing, yet the later
// asterisk gets its own chance: "**x*" gives "*" and then the command *x*. Control bytes and lead
// bytes also break off the search. The returned bytes pass through the normal feed, which is why
// the blank before a hard line end is dropped there too.
TEST(Commands, AnAsteriskThatOpensNoCommandIsText) {
    runCases({
        {"2*3*4", FAMILY_WRD, "2*3*4", stream({"2", rec("ITR", "*3*"), "4"})},
        {"**x*", FAMILY_WRD, "**x*", stream({"*", rec("ITR", "*x*")})},
        {"* x* and a command after it", FAMILY_WRD, "* x*N*", stream({"* x", rec("HNP")})},
        {"* x* at the end of the input", FAMILY_WRD, "* x*", "* x*"},
        {"unterminated before a line end", FAMILY_WRD, "*abc\x0D" "d", stream({"*abc", rec("SNL"), "d"})},
        {"unterminated before a hard line end loses one blank", FAMILY_WRD, "*ab \x1D",
         stream({"*ab", rec("HNL")})},
        {"unterminated at the end of the input", FAMILY_WRD, "x *NEW", "x *NEW"},
        {"an asterisk at the end of the input", FAMILY_GERBIL, "a*", "a*"},
        {"a lead byte interrupts", FAMILY_WRD, "*ab\xC1\x02", stream({"*ab", rec("BBT"), "A", rec("EBT")})},
        {"0xFF interrupts", FAMILY_WRD, "*ab\xFF" "c*", stream({"*ab", rec("ECT"), "c*"})},
        {"the end of the text interrupts", FAMILY_TYPE3, "*ab\x0E" "c*", stream({"*ab", rec("EOD")})},
        {"an empty command", FAMILY_WRD, "a**b", "a**b"},
    });
}

// When the limit is passed, the closing asterisk is reread like any other byte and may open a
// command itself, as it does before "N*" in the last case.
TEST(Commands, TextBetweenAsterisksHoldsAtMost257Characters) {
    const std::string longest(257, 'a');
    runCases({
        {"257 characters are a command", FAMILY_WRD, "*" + longest + "*", rec("ITR", "*" + longest + "*")},
        {"258 characters are text", FAMILY_WRD, "*" + longest + "b*", "*" + longest + "b*"},
        {"300 characters are text", FAMILY_WRD, "*" + std::string(300, 'c') + "*", "*" + std::string(300, 'c') + "*"},
        {"300 characters, then a command", FAMILY_WRD, "*" + std::string(300, 'c') + "*N*",
         stream({"*" + std::string(300, 'c'), rec("HNP")})},
    });
}

TEST(Commands, LineColumnAndProgress) {
    struct Case {
        const char *name;
        std::string input;
        int16_t lineColumn;
        int counted;
    };
    // For "*ab", a line end and "c", four reads reach the line end, which breaks off the search;
    // "a", "b" and the line end are then read again and "c" once, giving 4 + 4. For "*ab" alone,
    // the failed read is the fourth, and two bytes come back, giving 4 + 2.
    const Case cases[] = {
        {"a command leaves the column alone", "ab*N*", 2, 5},
        {"a give-back: the asterisk counts once, the bytes given back twice", "*ab\x0D" "c", 1, 4 + 4},
        {"a give-back at the end of the input counts the missing read", "*ab", 3, 4 + 2},
        {"an unlisted command", "*x*", 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.input, FAMILY_WRD);
        h.st.bytesPerStep = 1000;
        EXPECT_EQ(feed(h), ZTKF_OK);
        EXPECT_EQ(h.st.lineColumn, c.lineColumn);
        EXPECT_EQ(h.st.byteAccumulator, c.counted);
    }
}

// The command leaves 0, whereas a page filled by line ends leaves 1, so the page after a command
// takes one more line end.
TEST(Commands, NewPageRestartsThePageCount) {
    Harness h("*new*", FAMILY_WRD);
    h.st.pageLine = 40;
    EXPECT_EQ(feed(h), ZTKF_OK);
    EXPECT_EQ(h.st.pageLine, 0);
}

TEST(Commands, GiveBackHandsBackOnlyRealBytes) {
    Harness h("*abc", FAMILY_WRD);
    uint8_t *b = h.buffer();
    // The dispatcher expects its byte to be read already and waiting in the buffer, so the
    // asterisk is fetched by hand first.
    ASSERT_EQ(readInput(h.st, b, 1), 1);
    EXPECT_EQ(dispatchSpecialByte(h.st, b), ZTKF_OK);
    // The search made four reads after the asterisk, but only "a", "b" and "c" were delivered;
    // counting the failed one would make this 4.
    EXPECT_EQ(h.st.pushBackDepth, 3);
    EXPECT_EQ(h.st.lineColumn, 1);
    expectStream(h.output(), "*");
}

}  // namespace
}  // namespace ztk::test
