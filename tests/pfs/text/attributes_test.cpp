// Character attributes: runs with their begin and end records, script bytes, UCS, NBR, commands in runs.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "pfs/text/attributes.h"
#include "pfs/text/text_feed.h"
#include "support/stream_text.h"

namespace ztk::test {
namespace {

// Feeds bytes that carry character attributes and compares the converted stream with one built
// from text and records. A lead byte with its high bit set holds a character, and the attribute
// byte after it says which records surround it; neighbours with equal attributes share one begin
// and one end record. Further tests cover GERBIL's third byte, extended characters, commands
// spelled inside a run, and input that stops halfway. Besides the output, the tests check state
// that runs share with the rest of the feed: the line column, the progress count, the page count
// and the push-back depth.
const std::string BOLD_ON = rec("BBT"), BOLD_OFF = rec("EBT");

// The lead byte minus its high bit is the character, so 0xC1 gives "A" and 0xFF gives 0x7F. Bits
// 0x01, 0x02, 0x04, 0x08 and 0x10 begin their records in that order, and the end records follow
// the same order instead of nesting. Going from 0x02 to 0x03 ends bold and begins it again,
// because a run is kept only while its attribute bits stay equal.
TEST(Attributes, RunsOfPairs) {
    runCases({
        {"two attributes over two characters", FAMILY_WRD, "\xC1\x03\xC2\x03x",
         stream({rec("BUL"), rec("BBT"), "AB", rec("EUL"), rec("EBT"), "x"})},
        {"blanks keep a run going and end it before its end records", FAMILY_WRD, "\xC1\x02 \xC2\x02 x",
         stream({BOLD_ON, "A B ", BOLD_OFF, "x"})},
        {"another attribute byte starts another run", FAMILY_WRD, "\xC1\x01\xC2\x02",
         stream({rec("BUL"), "A", rec("EUL"), BOLD_ON, "B", BOLD_OFF})},
        {"a superset is another run too", FAMILY_WRD, "\xC1\x02\xC2\x03",
         stream({BOLD_ON, "A", BOLD_OFF, rec("BUL"), BOLD_ON, "B", rec("EUL"), BOLD_OFF})},
        {"no attribute bits", FAMILY_WRD, std::string("\xC1\x00x", 3), "Ax"},
        {"all five, begun and ended in table order", FAMILY_WRD, "\xC1\x1Fx",
         stream({rec("BUL"), rec("BBT"), rec("ITO"), rec("SPS"), rec("SBS"), "A", rec("EUL"), rec("EBT"),
                 rec("ITF"), rec("EPS"), rec("EBS"), "x"})},
        {"bit 0x80 of the attribute byte plays no part", FAMILY_WRD, "\xC1\x82\xC2\x02\xC3\x82",
         stream({BOLD_ON, "ABC", BOLD_OFF})},
        {"bits 0x20 and 0x40 are no attributes in WRD", FAMILY_WRD, "\xC1\x60", "A"},
        {"bit 0x10 is no attribute in GERBIL", FAMILY_GERBIL, "\xC1\x10", "A"},
        {"bit 0x10 in TYPE3", FAMILY_TYPE3, "\xC1\x10", stream({rec("SBS"), "A", rec("EBS")})},
        {"0xFF inside a run is the character 0x7F", FAMILY_WRD, "\xC1\x02\xFF\x02", stream({BOLD_ON, "A\x7F", BOLD_OFF})},
        {"a plain asterisk ends the run", FAMILY_WRD, "\xC1\x02*N*", stream({BOLD_ON, "A", BOLD_OFF, rec("HNP")})},
        {"a line end ends the run", FAMILY_WRD, "\xC1\x02\x0D" "b", stream({BOLD_ON, "A", BOLD_OFF, rec("SNL"), "b"})},
        {"two runs back to back", FAMILY_TYPE3, "\xC1\x04\xC2\x04\xC3\x01\xC4\x01",
         stream({rec("ITO"), "AB", rec("ITF"), rec("BUL"), "CD", rec("EUL")})},
    });
}

// In GERBIL, bit 0x40 of the attribute byte announces a third byte that selects the script. For
// 0x41 followed by 0x04, the 0x01 bit still underlines and the third byte adds superscript, hence
// BUL before SPS. Two scripted characters with equal bytes do not merge, unlike ordinary pairs.
// Bit 0x08 is checked ahead of 0x40: 0x48 gives UCS, and the "x" after it is text, not a script
// byte.
TEST(Attributes, Family2ScriptBytes) {
    runCases({
        {"bit 0x04: superscript", FAMILY_GERBIL, "\xC1\x40\x04", stream({rec("SPS"), "A", rec("EPS")})},
        {"bit 0x02: subscript", FAMILY_GERBIL, "\xC1\x40\x02", stream({rec("SBS"), "A", rec("EBS")})},
        {"bit 0x02 wins over 0x04", FAMILY_GERBIL, "\xC1\x40\x06", stream({rec("SBS"), "A", rec("EBS")})},
        {"neither bit", FAMILY_GERBIL, "\xC1\x40\x38", "A"},
        {"each scripted character is a run of its own", FAMILY_GERBIL, "\xC1\x40\x04\xC2\x40\x04",
         stream({rec("SPS"), "A", rec("EPS"), rec("SPS"), "B", rec("EPS")})},
        {"then an ordinary pair", FAMILY_GERBIL, "\xC1\x40\x02\xC2\x02",
         stream({rec("SBS"), "A", rec("EBS"), BOLD_ON, "B", BOLD_OFF})},
        {"the script attribute begins after the others", FAMILY_GERBIL, "\xC1\x41\x04",
         stream({rec("BUL"), rec("SPS"), "A", rec("EUL"), rec("EPS")})},
        {"a blank still joins the run", FAMILY_GERBIL, "\xC1\x40\x04 x", stream({rec("SPS"), "A ", rec("EPS"), "x"})},
        {"bit 0x08 makes the pair extended even with a script bit", FAMILY_GERBIL, "\xC1\x48x",
         stream({rec("UCS", "C1"), "x"})},
    });
}

// The extended mark is bit 0x40 in TYPE3 and bit 0x08 in GERBIL. Consecutive extended pairs
// collect in one UCS record, one field for each lead byte in hex. A soft line end straight after
// such a sequence turns hard if another byte follows it. For 0xFF the byte behind it decides: 0xC0
// has the high bit, so the two form a pair and give NBR, while 0x40 lacks it, so 0xFF becomes ECT
// and "@" is read as text.
TEST(Attributes, ExtendedCharacters) {
    runCases({
        {"TYPE3, two characters", FAMILY_TYPE3, "\xE9\x40\xE8\x40x", stream({rec("UCS", "E9", "E8"), "x"})},
        {"TYPE3, other attribute bits do not matter", FAMILY_TYPE3, "\xE9\x40\xE8\x41",
         stream({rec("UCS", "E9", "E8")})},
        {"TYPE3, a pair without the bit ends it", FAMILY_TYPE3, "\xE9\x40\xE8\x02",
         stream({rec("UCS", "E9"), BOLD_ON, "h", BOLD_OFF})},
        {"TYPE3, soft line end 0x01 becomes hard", FAMILY_TYPE3, "\xE9\x40\x01" "A",
         stream({rec("UCS", "E9"), rec("HNL"), "A"})},
        {"TYPE3, soft line end 0x00 becomes hard", FAMILY_TYPE3, std::string("\xE9\x40\x00" "A", 4),
         stream({rec("UCS", "E9"), rec("HNL"), "A"})},
        {"TYPE3, a hard line end stays", FAMILY_TYPE3, "\xE9\x40\x13" "A", stream({rec("UCS", "E9"), rec("HNL"), "A"})},
        {"TYPE3, the end of the text", FAMILY_TYPE3, "\xE9\x40\x0E" "A", stream({rec("UCS", "E9"), rec("EOD")})},
        {"TYPE3, 0xFF ends it and is dispatched", FAMILY_TYPE3, "\xE9\x40\xFF" "A",
         stream({rec("UCS", "E9"), rec("ECT"), "A"})},
        {"TYPE3, 0xFF with the extended bit", FAMILY_TYPE3, "\xFF\xC0x", stream({rec("NBR"), "x"})},
        {"TYPE3, 0xFF then 0x40 is no pair", FAMILY_TYPE3, "\xFF\x40", stream({rec("ECT"), "@"})},
        {"WRD has no extended pairs", FAMILY_WRD, "\xE9\x40", "i"},
        {"GERBIL, two characters", FAMILY_GERBIL, "\xE9\x08\xE8\x08x", stream({rec("UCS", "E9", "E8"), "x"})},
        {"GERBIL, 0x0C becomes 0x1C", FAMILY_GERBIL, "\xE9\x08\x0C" "a", stream({rec("UCS", "E9"), rec("HNL"), "a"})},
        {"GERBIL, 0x0D becomes 0x1D", FAMILY_GERBIL, "\xE9\x08\x0D" "a", stream({rec("UCS", "E9"), rec("HNL"), "a"})},
        {"GERBIL, a pair with bit 0x40 only ends it", FAMILY_GERBIL, "\xE9\x08\xE8\x40\x04",
         stream({rec("UCS", "E9"), rec("SPS"), "h", rec("EPS")})},
    });
}

// Input may stop after a lead byte, before a script byte or during the look-ahead that would
// extend a run. What was already read must still come out, and open runs must be ended. After "A"
// in bold, one trailing blank lands behind the end record; of two blanks, the first stays inside
// the run and the second lands behind it.
TEST(Attributes, TheEndOfTheInputEndsRunsAndSequences) {
    runCases({
        {"a lead byte alone is its character", FAMILY_WRD, "ab\xC1", "abA"},
        {"a lead byte alone in TYPE3", FAMILY_TYPE3, "\xE9", "i"},
        {"a run of one", FAMILY_WRD, "\xC1\x02", stream({BOLD_ON, "A", BOLD_OFF})},
        {"a run of two", FAMILY_WRD, "\xC1\x02\xC2\x02", stream({BOLD_ON, "AB", BOLD_OFF})},
        {"a run and a lone lead byte", FAMILY_WRD, "\xC1\x02\xC2", stream({BOLD_ON, "A", BOLD_OFF, "B"})},
        {"a run and one blank: the blank is given back", FAMILY_WRD, "\xC1\x02 ", stream({BOLD_ON, "A", BOLD_OFF, " "})},
        {"a run and two blanks", FAMILY_WRD, "\xC1\x02  ", stream({BOLD_ON, "A ", BOLD_OFF, " "})},
        {"a missing script byte adds no attribute", FAMILY_GERBIL, "\xC1\x42", stream({BOLD_ON, "A", BOLD_OFF})},
        {"a sequence at the end", FAMILY_TYPE3, "\xE9\x40", rec("UCS", "E9")},
        {"a line end without its partner stays soft", FAMILY_TYPE3, "\xE9\x40\x01", stream({rec("UCS", "E9"), rec("SNL")})},
        {"GERBIL, the same", FAMILY_GERBIL, "\xE9\x08\x0C", stream({rec("UCS", "E9"), rec("SNL")})},
        {"a sequence and a lone lead byte", FAMILY_TYPE3, "\xE9\x40\xE8", stream({rec("UCS", "E9"), "h"})},
    });
}

// Extending a run means reading ahead and giving back what does not belong to it. At the end of
// the input that read comes up short, so giving back the number of bytes asked for would put bytes
// on the push-back stack that never existed. A depth of 0 shows that none remain there.
TEST(Attributes, NothingIsGivenBackThatTheInputDidNotHold) {
    for (const char *input : {"\xC1", "\xC1\x02", "\xC1\x02\xC2\x02"}) {
        Harness h(input, FAMILY_WRD);
        EXPECT_EQ(feed(h), ZTKF_OK);
        EXPECT_EQ(h.st.pushBackDepth, 0);
    }
    Harness h("\xE9\x40", FAMILY_TYPE3);
    EXPECT_EQ(feed(h), ZTKF_OK);
    EXPECT_EQ(h.st.pushBackDepth, 0);
}

TEST(Attributes, LineColumnAndProgress) {
    struct Case {
        const char *name;
        DocFamily family;
        std::string input;
        // Expected column once the whole input is converted. In the first case two characters and
        // one blank add 2 - 1 + 1 = 2, and the plain "x" adds 1, which makes 3.
        int16_t lineColumn;
        // Expected progress, written as a sum of reads. Look-ahead in a run counts, and counts
        // again when the bytes are reread, so the total exceeds the input size: 1 + 1 + 2 + 1 + 2
        // + 1 = 8 for the six bytes of the first case. A lone lead byte counts 2, because the
        // failed read for its partner counts too.
        int counted;
    };
    const Case cases[] = {
        // n characters and k blanks add n - 1 + k.
        {"two characters, a blank, then a letter", FAMILY_WRD, "\xC1\x02\xC2\x02 x", 2 + 1, 1 + 1 + 2 + 1 + 2 + 1},
        {"one character at the end", FAMILY_WRD, "\xC1\x02", 0, 1 + 1 + 2},
        {"two runs of one character, one after the other", FAMILY_WRD, "\xC1\x02\xC2\x01x", 1,
         1 + 1 + 2 + 1 + 1 + 2 + 1},
        {"a lone lead byte", FAMILY_WRD, "\xC1", 0, 1 + 1},
        {"a script byte counts one more", FAMILY_GERBIL, "\xC1\x40\x04x", 1 + 1, 1 + 1 + 1 + 2 + 1},
        {"an extended sequence", FAMILY_TYPE3, "\xE9\x40\xE8\x40x", 1 + 1, 1 + 1 + 2 + 2 + 1},
        {"NBR", FAMILY_TYPE3, "\xFF\xC0", 0, 1 + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.input, c.family);
        // The step is far larger than any total in the table, so no step completes and the
        // accumulator still holds the full count at the end.
        h.st.bytesPerStep = 1000;
        EXPECT_EQ(feed(h), ZTKF_OK);
        EXPECT_EQ(h.st.lineColumn, c.lineColumn);
        EXPECT_EQ(h.st.byteAccumulator, c.counted);
    }
}

// Runs are taken many steps at once while their bytes wait in memory, and a run that follows one
// at once is taken without a turn of the main loop; where the input buffer ends, where a progress
// step falls and whether the bytes were given back first change nothing.
RC_GTEST_PROP(Attributes, WhereMemoryEndsOrAStepFallsChangesNoRun, ()) {
    const auto tokens = *rc::gen::container<std::vector<int>>(*rc::gen::inRange<std::size_t>(1, 700), rc::gen::inRange(0, 10));
    std::string input;
    for (const int t : tokens) {
        // Tokens 0 to 3 differ only in their letter and so extend one bold run, while token 4
        // forces a change of attribute. The sequence 6, 8, 6 spells a bold *N*, so commands inside
        // runs come up as well.
        switch (t) {
        case 0: case 1: case 2: case 3: input += pairs(std::string(1, static_cast<char>('a' + t)), 0x02); break;
        case 4: input += pairs("b", 0x01); break;
        case 5: input += ' '; break;
        case 6: input += pairs("*", 0x02); break;
        case 7: input += 'x'; break;
        case 8: input += pairs("N", 0x02); break;
        default: input += "\xFF\x82"; break;  // the lead byte that may end centred text
        }
    }
    // With at most 699 tokens of up to two bytes, the input never exceeds 1398 bytes. It can cross
    // the end of a 512-byte buffer twice, while 8192 bytes hold all of it.
    const auto bufferSize = *rc::gen::element<uint16_t>(512, 520, 1000, 8192);
    // The upper bound of inRange is exclusive, so the + 1 lets the whole input be given back when
    // it has 1000 bytes or fewer.
    const int given = *rc::gen::inRange(0, static_cast<int>(std::min<std::size_t>(input.size(), 1000)) + 1);
    // The two harnesses use different step sizes, so neither the steps nor the accumulator can be
    // compared alone; this total can.
    const auto counted = [](const ConversionState &st) { return st.stepCount * st.bytesPerStep + st.byteAccumulator; };

    Harness whole(input, FAMILY_WRD);
    whole.st.bytesPerStep = 60000;
    RC_ASSERT(feed(whole) == ZTKF_OK);

    // The divisor below keeps the run under 90 steps if each input byte counts at most three
    // times. For 900 bytes, 2700 / 90 = 30 plus at least 1 gives a step of 31, and 2700 counted
    // bytes make 87 steps.
    Harness cut(input, FAMILY_WRD, 0, bufferSize);
    // Few enough steps that none is lost to the cap of 100.
    cut.st.bytesPerStep = static_cast<uint16_t>(*rc::gen::inRange(1, 20) + input.size() * 3 / 90);
    // Reading the front and pushing it back leaves the text unchanged but makes the feed take
    // these bytes from the push-back instead of the input buffer. The equal totals below also
    // require that this detour adds nothing to the progress count.
    std::vector<uint8_t> front(static_cast<std::size_t>(given));
    RC_ASSERT(readInput(cut.st, front.data(), given) == given);
    pushBackBytes(cut.st, front.data(), given);
    RC_ASSERT(feed(cut) == ZTKF_OK);

    RC_ASSERT(cut.st.lineColumn == whole.st.lineColumn);
    RC_ASSERT(counted(cut.st) == counted(whole.st));
    RC_ASSERT(cut.output() == whole.output());
}

// Text between two asterisks of the same run is replaced by a record only when it is a listed name
// without an argument; "*new page*" counts as a name. Everything else remains as plain characters,
// not as the ITR record that unlisted commands get outside runs. The family makes no difference
// here: GERBIL turns a bold *JUSTIFY* into ERJ, although it does not know JUSTIFY in plain text.
// An asterisk with other attributes belongs to another run and closes nothing.
TEST(Attributes, CommandsInsideARun) {
    const uint8_t bold = 0x02;
    runCases({
        {"NEW between text", FAMILY_WRD, pairs("ab*NEW*cd", bold), stream({BOLD_ON, "ab", rec("HNP"), "cd", BOLD_OFF})},
        {"new page in lower case", FAMILY_WRD, pairs("*new page*", bold), stream({BOLD_ON, rec("HNP"), BOLD_OFF})},
        {"a blank after the command", FAMILY_WRD, pairs("*N* ", bold) + "x", stream({BOLD_ON, rec("HNP"), " ", BOLD_OFF, "x"})},
        {"GRAPH with an argument is left alone", FAMILY_WRD, pairs("*GRAPH x*", bold), stream({BOLD_ON, "*GRAPH x*", BOLD_OFF})},
        {"GRAPH alone", FAMILY_WRD, pairs("*GRAPH*", bold), stream({BOLD_ON, rec("IGR", ""), rec("SNL"), BOLD_OFF})},
        {"J alone", FAMILY_WRD, pairs("*J*", bold), stream({BOLD_ON, rec("FIC", ""), rec("SNL"), BOLD_OFF})},
        {"PRINTER alone", FAMILY_WRD, pairs("*printer*", bold), stream({BOLD_ON, rec("PCD", ""), BOLD_OFF})},
        {"JY alone", FAMILY_WRD, pairs("*JY*", bold), stream({BOLD_ON, rec("ERJ"), BOLD_OFF})},
        {"the family plays no part", FAMILY_GERBIL, pairs("*JUSTIFY*", bold), stream({BOLD_ON, rec("ERJ"), BOLD_OFF})},
        {"(T) carries its name only", FAMILY_WRD, pairs("*(T)*", bold), stream({BOLD_ON, rec("ITR", "(T)*"), BOLD_OFF})},
        {"(r)", FAMILY_TYPE3, pairs("*(r)*", bold), stream({BOLD_ON, rec("ITR", "(R)*"), BOLD_OFF})},
        {"an unlisted word", FAMILY_WRD, pairs("*NEWPAGE*", bold), stream({BOLD_ON, "*NEWPAGE*", BOLD_OFF})},
        {"four asterisks", FAMILY_WRD, pairs("*A* *B*", bold), stream({BOLD_ON, "*A* *B*", BOLD_OFF})},
        {"one asterisk", FAMILY_WRD, pairs("*NEW", bold), stream({BOLD_ON, "*NEW", BOLD_OFF})},
        {"an asterisk with another attribute byte", FAMILY_WRD, pairs("*NEW", bold) + pairs("*", 0x01),
         stream({BOLD_ON, "*NEW", BOLD_OFF, rec("BUL"), "*", rec("EUL")})},
        {"sixteen characters", FAMILY_WRD, pairs("*abcdefghijklmnop*", bold),
         stream({BOLD_ON, "*abcdefghijklmnop*", BOLD_OFF})},
        {"two attributes", FAMILY_WRD, pairs("*N*x", 0x03),
         stream({rec("BUL"), BOLD_ON, rec("HNP"), "x", rec("EUL"), BOLD_OFF})},
    });
}

// A page command in a run has to reset the same counter as one in plain text, or the next page
// break would come too early.
TEST(Attributes, ACommandInARunResetsThePageCount) {
    Harness h(pairs("*N*", 0x02), FAMILY_WRD);
    h.st.pageLine = 12;
    EXPECT_EQ(feed(h), ZTKF_OK);
    EXPECT_EQ(h.st.pageLine, 0);
}

// The limit covers everything written since the opening asterisk, including text behind the
// command and the end record: 3 + 241 + 6 = 250 still converts, 3 + 242 + 6 = 251 does not. A
// command early in a long run can therefore stay text although the command itself is short.
TEST(Attributes, ATakeBackBeyond250BytesLeavesTheRunAsItIs) {
    // From the opening asterisk: "*N*", the characters after it, and the 6 bytes of the end record.
    const std::string fits(241, 'x'), tooLong(242, 'x');
    runCases({
        {"250 bytes", FAMILY_WRD, pairs("*N*" + fits, 0x02), stream({BOLD_ON, rec("HNP"), fits, BOLD_OFF})},
        {"251 bytes", FAMILY_WRD, pairs("*N*" + tooLong, 0x02), stream({BOLD_ON, "*N*" + tooLong, BOLD_OFF})},
        {"a long text between the asterisks", FAMILY_WRD, pairs("*" + std::string(300, 'n') + "*", 0x02),
         stream({BOLD_ON, "*" + std::string(300, 'n') + "*", BOLD_OFF})},
    });
}

// Calls the two operations directly, without any input. Attributes begin in the order of the calls
// (0x10, 0x01, 0x04) but end in table order, so SBS is opened first and closed last.
TEST(Attributes, BeginAndEndOperations) {
    Harness h("", FAMILY_WRD);
    beginAttribute(h.st, 0x10);
    beginAttribute(h.st, 0x01);
    beginAttribute(h.st, 0x04);
    endActiveAttributes(h.st);
    // The flags are what tells the second call that nothing is open; if one stayed set, its end
    // record would be written twice.
    for (int16_t flag : h.st.attributeActive) EXPECT_EQ(flag, 0);
    endActiveAttributes(h.st);  // nothing left to end
    expectStream(h.output(), stream({rec("SBS"), rec("BUL"), rec("ITO"), rec("EUL"), rec("ITF"), rec("EBS")}));
}

}  // namespace
}  // namespace ztk::test
