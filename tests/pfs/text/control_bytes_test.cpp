// The control-byte dispatcher: each family's keys, blanks before hard line ends, pages, HEX, ECT.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "pfs/text/text_feed.h"
#include "stream/records.h"
#include "support/stream_text.h"

namespace ztk::test {
namespace {

// Drives the dispatcher that turns control bytes into records, where one byte can mean different
// things in each family and unknown bytes come out as HEX records. Cases that only concern output
// go through the whole feed; cases about state set fields first and often place one key in the
// buffer and dispatch it directly. Line ends are the hub: they touch the column, the page count,
// indentation, spacing and blanks already written. The last tests make reads and writes fail and
// run random bytes through all three families.
TEST(ControlBytes, EachFamilyHasItsOwnKeys) {
    runCases({
        {"WRD: 0x1D is hard", FAMILY_WRD, "a\x1D", stream({"a", rec("HNL")})},
        {"WRD: 0x0D is soft", FAMILY_WRD, "a\x0D", stream({"a", rec("SNL")})},
        {"GERBIL: 0x1C is hard", FAMILY_GERBIL, "a\x1C", stream({"a", rec("HNL")})},
        {"GERBIL: 0x1D is hard", FAMILY_GERBIL, "a\x1D", stream({"a", rec("HNL")})},
        {"GERBIL: 0x0C is soft", FAMILY_GERBIL, "a\x0C", stream({"a", rec("SNL")})},
        {"GERBIL: 0x0D is soft", FAMILY_GERBIL, "a\x0D", stream({"a", rec("SNL")})},
        {"TYPE3: 0x10 is hard", FAMILY_TYPE3, std::string("a\x10", 2), stream({"a", rec("HNL")})},
        {"TYPE3: 0x11 is hard", FAMILY_TYPE3, "a\x11", stream({"a", rec("HNL")})},
        {"TYPE3: 0x12 is hard", FAMILY_TYPE3, "a\x12", stream({"a", rec("HNL")})},
        {"TYPE3: 0x13 is hard", FAMILY_TYPE3, "a\x13", stream({"a", rec("HNL")})},
        {"TYPE3: 0x00 is soft", FAMILY_TYPE3, std::string("a\0", 2), stream({"a", rec("SNL")})},
        {"TYPE3: 0x01 is soft", FAMILY_TYPE3, "a\x01", stream({"a", rec("SNL")})},
        {"TYPE3: 0x02 is soft", FAMILY_TYPE3, "a\x02", stream({"a", rec("SNL")})},
        {"TYPE3: 0x03 is soft", FAMILY_TYPE3, "a\x03", stream({"a", rec("SNL")})},
        {"WRD has no 0x1C", FAMILY_WRD, "\x1C", rec("HEX1C")},
        {"WRD has no 0x00", FAMILY_WRD, std::string("\0", 1), rec("HEX00")},
        {"TYPE3 has no 0x0D", FAMILY_TYPE3, "\x0D", rec("HEX0D")},
        {"GERBIL has no 0x10", FAMILY_GERBIL, "\x10", rec("HEX10")},
        {"0x1F", FAMILY_WRD, "\x1F", rec("HEX1F")},
        {"a lone ESC", FAMILY_WRD, "\x1B", rec("HEX1B")},
        {"0x07 in WRD", FAMILY_WRD, "\x07", rec("HEX07")},
        {"0x07 in GERBIL", FAMILY_GERBIL, "\x07", rec("HEX07"), 1},
        {"0x07 in TYPE3 without the later release", FAMILY_TYPE3, "\x07", rec("HEX07")},
    });
}

// A page mark in WRD and TYPE3 swallows the next byte unseen, so even 0x0E, which would otherwise
// end the text, has no effect there. After 0x0E or 0x1E nothing more is converted: line ends,
// commands and attribute pairs behind it leave no output.
TEST(ControlBytes, PageMarksAndTheEndOfText) {
    runCases({
        {"WRD page mark skips the byte after it", FAMILY_WRD, "\x0C\x0D" "ab", stream({rec("SOD"), "ab"})},
        {"the skipped byte is not looked at", FAMILY_WRD, "\x0C\x0E" "ab", stream({rec("SOD"), "ab"})},
        {"TYPE3 page mark", FAMILY_TYPE3, std::string("\x0C\0" "ab", 4), stream({rec("SOD"), "ab"})},
        {"a page mark at the end of the input", FAMILY_TYPE3, "\x0C", rec("SOD")},
        {"GERBIL: 0x0C is a line end", FAMILY_GERBIL, "\x0C" "ab", stream({rec("SNL"), "ab"})},
        {"WRD: 0x0E", FAMILY_WRD, "ab\x0E" "cd", stream({"ab", rec("EOD")})},
        {"WRD: 0x1E", FAMILY_WRD, "ab\x1E" "cd", stream({"ab", rec("EOD")})},
        {"TYPE3: 0x0E", FAMILY_TYPE3, "ab\x0E\x0D", stream({"ab", rec("EOD")})},
        {"TYPE3: 0x1E", FAMILY_TYPE3, "ab\x1E*N*", stream({"ab", rec("EOD")})},
        {"GERBIL: 0x0E", FAMILY_GERBIL, "ab\x0E\x1D", stream({"ab", rec("EOD")})},
        {"GERBIL: 0x1E", FAMILY_GERBIL, "ab\x1E\xC1\x01", stream({"ab", rec("EOD")})},
    });
}

// The dispatcher looks one byte ahead and tests its high bit. 0x81 has it, so 0xFF becomes the
// lead byte of an underlined 0x7F; 0x7F lacks it, so ECT is written and 0x7F is then converted as
// ordinary text.
TEST(ControlBytes, FFIsAnEndOfCentringUnlessALeadByteFollows) {
    runCases({
        {"0xFF then a letter", FAMILY_WRD, "\xFF" "A", stream({rec("ECT"), "A"})},
        {"0xFF then 0x7F", FAMILY_WRD, "\xFF\x7F", stream({rec("ECT"), "\x7F"})},
        {"0xFF then a line end", FAMILY_WRD, "\xFF\x0D", stream({rec("ECT"), rec("SNL")})},
        {"0xFF as the lead byte of a pair", FAMILY_WRD, "\xFF\x81", stream({rec("BUL"), "\x7F", rec("EUL")})},
        {"a lone 0xFF at the end", FAMILY_WRD, "ab\xFF", stream({"ab", rec("ECT")})},
    });
}

// The trailing 1 in each case selects the later release; with 0, TYPE3 writes HEX07 for the same
// byte, and GERBIL does so even with 1. The two blocks differ only in their fifth byte, and just
// the first one produces a record. "A" comes out directly after both, so the block is consumed
// whole whether or not it changes anything.
TEST(ControlBytes, Family1LaterReleaseOpensAFormatBlockWith07) {
    runCases({
        {"a spacing block", FAMILY_TYPE3, std::string("\x07\x05\x00\x00\x02\x01" "A", 7), stream({rec("SPF", "10", "1", "10", "2"), "A"}), 1},
        {"a block that changes nothing leaves no trace", FAMILY_TYPE3, std::string("\x07\x05\x00\x00\x01\x01" "A", 7), "A", 1},
    });
}

// The look-ahead finds no byte here, so there is nothing to return; a byte pushed back anyway
// would be converted as text that the input never had.
TEST(ControlBytes, LoneFFAtTheEndGivesNothingBack) {
    Harness h("\xFF", FAMILY_TYPE3);
    EXPECT_EQ(feed(h), ZTKF_OK);
    EXPECT_EQ(h.st.pushBackDepth, 0);
    expectStream(h.output(), rec("ECT"));
}

// WRD and TYPE3 remove a single blank, not all of them, and only for a hard key: "end" with two
// blanks keeps one. The blank must be the last thing before the key, so with another character or
// nothing at all in front, the output stays untouched.
TEST(ControlBytes, OneBlankBeforeAHardLineEndIsDropped) {
    runCases({
        {"WRD, two blanks: one stays", FAMILY_WRD, "end  \x1D", stream({"end ", rec("HNL")})},
        {"WRD, one blank", FAMILY_WRD, "end \x1D", stream({"end", rec("HNL")})},
        {"WRD, no blank", FAMILY_WRD, "end\x1D", stream({"end", rec("HNL")})},
        {"WRD, soft: both stay", FAMILY_WRD, "end  \x0D", stream({"end  ", rec("SNL")})},
        {"TYPE3, hard", FAMILY_TYPE3, "end  \x11", stream({"end ", rec("HNL")})},
        {"TYPE3, soft", FAMILY_TYPE3, "end  \x01", stream({"end  ", rec("SNL")})},
        {"GERBIL keeps its blanks", FAMILY_GERBIL, "end  \x1C", stream({"end  ", rec("HNL")})},
        {"a record before the line end stays", FAMILY_WRD, "\xFF" "A\x1D", stream({rec("ECT"), "A", rec("HNL")})},
        {"a line end at the very start", FAMILY_WRD, "\x1D", rec("HNL")},
    });
}

// The flag works once: it turns the next soft line end into HNL and is cleared by it. Indentation
// is closed in GERBIL as well, although that family's own hard keys leave it open.
TEST(ControlBytes, ForcedHardLineEnd) {
    for (DocFamily family : {FAMILY_WRD, FAMILY_TYPE3, FAMILY_GERBIL}) {
        SCOPED_TRACE(family);
        // The array has no terminating zero, so the string below is built with an explicit length
        // of 3. TYPE3 needs its own soft key because 0x0D is no line end there.
        const char soft[] = {'a', ' ', static_cast<char>(family == FAMILY_TYPE3 ? 0x01 : 0x0D)};
        Harness h(std::string(soft, 3), family);
        h.st.forceHardLineEnd = 1;
        h.st.indentOpen = 1;
        h.st.indentAsMargin = 1;
        EXPECT_EQ(feed(h), ZTKF_OK);
        EXPECT_EQ(h.st.forceHardLineEnd, 0);
        EXPECT_EQ(h.st.indentOpen, 0);
        EXPECT_EQ(h.st.indentAsMargin, 0);
        // The key was soft, so the blank in front of it stays.
        expectStream(h.output(), stream({"a ", rec("HNL")}));
    }
}

// Both indentation flags start at 1 and must move together. Hard keys clear them in WRD and TYPE3,
// soft keys leave them, and in GERBIL even 0x1C and 0x1D leave them.
TEST(ControlBytes, HardLineEndsCloseAnIndentedParagraphExceptInFamily2) {
    struct Case {
        DocFamily family;
        uint8_t key;
        int16_t indentAfter;
    };
    const Case cases[] = {
        {FAMILY_WRD, 0x1D, 0},    {FAMILY_WRD, 0x0D, 1},    {FAMILY_TYPE3, 0x10, 0}, {FAMILY_TYPE3, 0x13, 0},
        {FAMILY_TYPE3, 0x03, 1},  {FAMILY_GERBIL, 0x1C, 1}, {FAMILY_GERBIL, 0x1D, 1}, {FAMILY_GERBIL, 0x0C, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " key " << int(c.key));
        Harness h("", c.family);
        h.st.indentOpen = 1;
        h.st.indentAsMargin = 1;
        // The key goes where a read would have put it, so the dispatcher handles just this byte
        // and no feed loop changes the state afterwards.
        h.buffer()[0] = c.key;
        EXPECT_EQ(dispatchSpecialByte(h.st, h.buffer()), ZTKF_OK);
        EXPECT_EQ(h.st.indentOpen, c.indentAfter);
        EXPECT_EQ(h.st.indentAsMargin, c.indentAfter);
    }
}

// In TYPE3 the low two bits of the key matter, for soft and hard line ends alike: 0x02, 0x03, 0x12
// and 0x13 raise the line spacing from 2 to 4 and mark a change as due. That happens only while
// spacingState is 0; with 1 or 2 the same keys leave the spacing at 2.
TEST(ControlBytes, Family1LineKeysTwoAndThreeAskForDoubleSpacing) {
    struct Case {
        DocFamily family;
        uint8_t key;
        int16_t spacingState;
        int16_t lineSpacing, changeDue;
    };
    const Case cases[] = {
        {FAMILY_TYPE3, 0x00, 0, 2, 0},  {FAMILY_TYPE3, 0x01, 0, 2, 0}, {FAMILY_TYPE3, 0x02, 0, 4, 1},
        {FAMILY_TYPE3, 0x03, 0, 4, 1},  {FAMILY_TYPE3, 0x10, 0, 2, 0}, {FAMILY_TYPE3, 0x12, 0, 4, 1},
        {FAMILY_TYPE3, 0x13, 0, 4, 1},  {FAMILY_TYPE3, 0x02, 1, 2, 0}, {FAMILY_TYPE3, 0x03, 2, 2, 0},
        {FAMILY_WRD, 0x0D, 0, 2, 0},    {FAMILY_GERBIL, 0x0D, 0, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " key " << int(c.key) << " state "
                                        << c.spacingState);
        Harness h("", c.family);
        h.st.spacingState = c.spacingState;
        h.buffer()[0] = c.key;
        EXPECT_EQ(dispatchSpecialByte(h.st, h.buffer()), ZTKF_OK);
        EXPECT_EQ(h.st.lineSpacing, c.lineSpacing);
        EXPECT_EQ(h.st.spacingChangeDue, c.changeDue);
    }
}

// Fields that describe the current line must be reset at its end, or the next line would inherit
// its column and alignment. The page count goes from its starting value of 1 to 2.
TEST(ControlBytes, EveryLineEndStartsALine) {
    Harness h("", FAMILY_WRD);
    h.st.lineColumn = 17;
    h.st.alignedLineOpen = 1;
    h.buffer()[0] = 0x0D;
    EXPECT_EQ(dispatchSpecialByte(h.st, h.buffer()), ZTKF_OK);
    EXPECT_EQ(h.st.lineColumn, 0);
    EXPECT_EQ(h.st.lineStartDue, 1);
    EXPECT_EQ(h.st.alignedLineOpen, 0);
    EXPECT_EQ(h.st.dispatchedCode, code("SNL"));
    EXPECT_EQ(h.st.pageLine, 2);
    expectStream(h.output(), rec("SNL"));
}

TEST(ControlBytes, PagesAreCountedInLineEnds) {
    {
        SCOPED_TRACE("the line end that fills the page");
        Harness h("a\x1D", FAMILY_WRD);
        // The count already equals the default page length of 66, so the next line end adds a soft
        // page record behind its own and sets the count back to 1.
        h.st.pageLine = 66;
        EXPECT_EQ(feed(h), ZTKF_OK);
        EXPECT_EQ(h.st.pageLine, 1);
        expectStream(h.output(), stream({"a", rec("HNL"), rec("SNP")}));
    }
    {
        SCOPED_TRACE("three lines a page");
        Harness h("a\x0D" "b\x0D" "c\x0D" "d\x0D", FAMILY_WRD);
        // With three lines the count runs 1, 2, 3; the line end behind "c" finds it at 3, writes
        // SNP and restarts at 1, and the one behind "d" makes it 2.
        h.st.linesPerPage = 3;
        EXPECT_EQ(feed(h), ZTKF_OK);
        EXPECT_EQ(h.st.pageLine, 2);
        expectStream(h.output(), stream({"a", rec("SNL"), "b", rec("SNL"), "c", rec("SNL"), rec("SNP"), "d", rec("SNL")}));
    }
    {
        SCOPED_TRACE("a new page restarts the count: one line end more until the next page");
        Harness h("a\x0D*NEW*\x0D\x0D\x0D\x0D", FAMILY_GERBIL);
        // The first line end makes the count 2 and the command sets it to 0. The next three line
        // ends bring it to 1, 2 and 3, and the fourth finds it full, so SNP follows four line ends
        // instead of three.
        h.st.linesPerPage = 3;
        EXPECT_EQ(feed(h), ZTKF_OK);
        expectStream(h.output(), stream({"a", rec("SNL"), rec("HNP"), rec("SNL"), rec("SNL"), rec("SNL"),
                                         rec("SNL"), rec("SNP")}));
    }
    {
        SCOPED_TRACE("a forced hard line end that fills the page");
        Harness h("a\x0D", FAMILY_WRD);
        // The forced record is chosen first and the page count is applied to it as to any other
        // line end, so SNP has to come after HNL.
        h.st.pageLine = 66;
        h.st.forceHardLineEnd = 1;
        EXPECT_EQ(feed(h), ZTKF_OK);
        expectStream(h.output(), stream({"a", rec("HNL"), rec("SNP")}));
    }
}

// This differs from attribute runs, where look-ahead is counted: a lone 0xFF counts 1, while a
// lone lead byte such as 0xC1 counts 2. A page mark with its skipped byte and "ab" makes four
// bytes of input but a count of 3.
TEST(ControlBytes, LookAheadAndSkippedBytesAreNotCountedAsProgress) {
    struct Case {
        const char *name;
        std::string input;
        int counted;
    };
    const Case cases[] = {
        {"page mark: its skipped byte is not counted", "\x0C\x0D" "ab", 3},
        {"0xFF: the byte looked at is counted once, by its own read", "\xFF" "A", 2},
        {"0xFF at the end", "\xFF", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.input, FAMILY_WRD);
        h.st.bytesPerStep = 1000;
        EXPECT_EQ(feed(h), ZTKF_OK);
        EXPECT_EQ(h.st.byteAccumulator, c.counted);
    }
}

TEST(ControlBytes, FailedReadsAndWritesEndTheDispatch) {
    // The read after the first byte refills the input buffer, and that refill fails.
    for (const char *input : {"\x0CX", "\xFFX", "*X", "\xC1X"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(input)));
        Harness h(input, FAMILY_WRD);
        // The hook counts calls from the start, so adding 1 to the calls made so far selects the
        // very next one.
        h.st.hooks.failRead = h.st.hooks.readCalls + 1;
        EXPECT_EQ(feed(h), ZTKF_READ_FAILED);
    }
    // Buffers of 16 bytes: the 32nd byte written flushes the first buffer, and that write fails.
    struct Case {
        const char *name;
        std::string input;
        // Bytes written ahead of the conversion so that the output under test begins with, or
        // reaches, the 32nd byte. The run needs 25, because its begin record takes 6 bytes (25 + 6
        // = 31) and the character itself then triggers the failing write.
        int before;
    };
    const Case cases[] = {
        {"line-end record", "\x0D", 31},
        {"HEX record", "\x1F", 31},
        {"command record", "*N*", 31},
        {"unlisted command", "*x*", 31},
        {"asterisk of a give-back", "*x\x0D", 31},
        {"character of a run", "\xC1\x02", 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.input, FAMILY_WRD, 0, 16);
        const std::string before(static_cast<std::size_t>(c.before), 'p');
        writeAll(h.st, reinterpret_cast<const uint8_t *>(before.data()), static_cast<std::size_t>(c.before));
        h.st.hooks.failWrite = h.st.hooks.writeCalls + 1;
        EXPECT_EQ(feed(h), ZTKF_WRITE_FAILED);
    }
}

// Any text body ends: status 0, and every byte given back has been read again by the end of the input.
RC_GTEST_PROP(ControlBytes, AnyBytesConvertAndLeaveNothingPending, ()) {
    const auto family = *rc::gen::element(FAMILY_WRD, FAMILY_TYPE3, FAMILY_GERBIL);
    // Both values are needed, since a TYPE3 text reads 0x07 as the start of a format block only
    // with 1.
    const auto laterRelease = *rc::gen::element<int16_t>(0, 1);
    // Mostly the bytes that mean something, so that commands, runs and sequences are common.
    const auto input = *rc::gen::container<std::string>(
        *rc::gen::inRange<std::size_t>(0, 400),
        rc::gen::weightedOneOf<char>({{3, rc::gen::element<char>('*', ' ', 'a', 'N', 'E', 'W')},
                                      {2, rc::gen::element<char>('\x00', '\x01', '\x02', '\x0C', '\x0D', '\x1C',
                                                                 '\x1D', '\x10', '\x40', '\x04', '\x08')},
                                      {2, rc::gen::map(rc::gen::inRange(0x80, 0x100), [](int b) { return static_cast<char>(b); })},
                                      {1, rc::gen::arbitrary<char>()}}));
    Harness h(input, family, laterRelease);
    // Short pages make the page-break path run often even in inputs of at most 399 bytes.
    h.st.linesPerPage = 5;
    RC_ASSERT(feed(h) == ZTKF_OK);
    // An end-of-text byte stops the feed early, and bytes given back before that may still be
    // waiting, so the depth is checked only if none was met.
    if (h.st.endOfText == 0) RC_ASSERT(h.st.pushBackDepth == 0);
    // Unlike the depth, this holds on both ways out: a run begun before the text stopped must have
    // been ended too.
    for (int16_t flag : h.st.attributeActive) RC_ASSERT(flag == 0);
}

}  // namespace
}  // namespace ztk::test
