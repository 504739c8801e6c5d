// The line-start handlers on their own: what they write, what they give back, the state they leave.
#include <string>

#include <gtest/gtest.h>

#include "pfs/lines/line_start.h"
#include "pfs/lines/lines_fixture.h"
#include "stream/records.h"

namespace ztk::test {
namespace {

using Handler = StatusCode (*)(DocumentState &, uint8_t *);

// A TYPE3 answer as the tables write it: its status, or AGAIN for a line consumed of its own.
constexpr int AGAIN = 99;
// A set again flag hides the status, so a row expecting AGAIN checks nothing about the status that
// came with it.
int answerCode(LineStartAnswer a) { return a.again ? AGAIN : a.status; }

std::string chars(int n, char c = 'c') { return std::string(static_cast<std::size_t>(n), c); }
std::string blanks(int n) { return chars(n, ' '); }

// A format block of length bytes: 0x07, the length, a kind that is skipped, filler.
std::string block(int length) {
    // Length counts the whole block, its first two bytes included: block(200) is three leading
    // bytes and 197 fillers. It must lie between 3 and 255, because a smaller value makes the
    // filler count negative, which turns into a huge size, and a larger one does not fit the
    // length byte.
    std::string b = "\x07";
    b += static_cast<char>(length);
    b += '\x05';
    return b + chars(length - 3, 'z');
}

// The state in front of a line: the previous line ended soft, margins 10 and 75.
void lineState(Harness &h) {
    // Column 10 plus a width of 65 gives the right margin 75, which is also the last stop of the
    // tab tables set by the runners. Indentation is counted from here, so 4 blanks reach column
    // 14.
    h.st.leftMargin = 10;
    h.st.lineWidth = 65;
    // Tests that want the alignment test off must clear this after calling lineState, or it is
    // switched on again.
    h.st.alignmentTestAllowed = 1;
    h.st.lineEndRewriteAllowed = 1;
    // The handlers can still change this record. An expected output that begins with HNL means
    // that this SNL was replaced, not that a second record was added.
    written(h, rec("SNL"));
}

struct LineCase {
    const char *name;
    std::string input;
    std::string givenBack;  // everything the reader delivers afterwards
    std::string output;     // after the SNL of the previous line
};

// Each case gets a new harness, so no state passes from one row to the next. The handler runs on
// the first bytes of the input, and afterwards both sides are compared: what the reader still
// delivers and what the output holds.
void runCases(DocFamily family, Handler handler, const std::vector<LineCase> &cases,
              void (*prepare)(ConversionState &) = nullptr) {
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.input, family);
        lineState(h);
        // The stops explain the number of TAB records expected: from margin 10, 4 blanks reach 14
        // and take one TAB, while 6 blanks reach 16 and take two, the second stop being 20.
        setTabs(h.st, {14, 20, 75});
        // Runs after the common set-up so that a test can override any of it.
        if (prepare != nullptr) prepare(h.st);
        EXPECT_EQ(handler(h.st, h.buffer()), 0);
        // Reads the input to its end, so bytes the handler swallowed, changed or gave back twice
        // all show up here.
        EXPECT_EQ(drain(h), c.givenBack);
        expectStream(h.output(), c.output);
    }
}

TEST(StartLineWrd, Lines) {
    // Ten bytes that count as five characters. With the 20 letters in front they make 25, so the
    // CTX record must equal that of the plain 25-character line.
    const std::string pairs = "\xC1\x01\xC2\x01\xC3\x01\xC4\x01\xC5\x01";
    // Widths are measured against 65. 20 blanks and 25 characters leave 20 on the right, so the
    // line is centred; 30 and 35 fill the width and are flush right. The last CTX field is the
    // blanks plus one, 21 for 20. A centred line gets an 0xFF in front of its line end, a byte the
    // input did not have. Otherwise an indented line becomes STM when the next line is indented
    // too, here from 10 to 14, and TABs when it is not or cannot be seen.
    runCases(FAMILY_WRD, startLineWrd, {
        {"one character", "X\x0Dnext", "X\x1Dnext", rec("HNL")},
        {"one character, then the end of the text", "X\x0E", "X\x0E", rec("HNL")},
        {"40 characters end the paragraph", chars(40) + "\x0Dn", chars(40) + "\x1Dn", rec("SNL")},
        {"60 characters do not", chars(60) + "\x0Dn", chars(60) + "\x0Dn", rec("SNL")},
        {"short line into the end of the text", "ab\x0E", "ab\x0E", rec("SNL")},
        {"no line end within 300 characters", chars(500), chars(500), rec("SNL")},
        {"the input ends inside the line", "abcd", "abcd", rec("SNL")},
        {"the input ends after one byte", "A", "A", rec("SNL")},
        {"no input left", "", "", rec("SNL")},
        {"centred: 20 blanks and 25 characters", blanks(20) + chars(25, 't') + "\x0Dnext",
         chars(25, 't') + "\xFF\x1Dnext", rec("HNL") + rec("CTX", "0", "27", "21")},
        {"a byte above 0x7F counts once with its partner", blanks(20) + chars(20, 't') + pairs + "\x0Dn",
         chars(20, 't') + pairs + "\xFF\x1Dn", rec("HNL") + rec("CTX", "0", "27", "21")},
        {"4 blanks and 56 characters are too long to centre", blanks(4) + chars(56) + "\x0Dxy",
         chars(56) + "\x0Dxy", rec("HNL") + rec("TAB")},
        // The length limit itself: a line must be shorter than the width less 13 to be centred.
        {"7 blanks and 51 characters, the longest line centred", blanks(7) + chars(51, 't') + "\x0Dxy",
         chars(51, 't') + "\xFF\x1Dxy", rec("HNL") + rec("CTX", "0", "27", "8")},
        {"6 blanks and 52 characters, one too long to centre", blanks(6) + chars(52) + "\x0Dxy", chars(52) + "\x0Dxy",
         rec("HNL") + rec("TAB") + rec("TAB")},
        {"flush right", blanks(30) + chars(35) + "\x0Dn", chars(35) + "\x1Dn",
         rec("HNL") + rec("AFR", "10", "75", "30")},
        {"indented, next line indented too", blanks(4) + chars(56) + "\x0D  next", chars(56) + "\x0D  next",
         rec("HNL") + rec("STM", "10", "14")},
        {"short indented line", blanks(4) + "Short\x0D  next", "Short\x1D  next", rec("HNL") + rec("STM", "10", "14")},
        {"indented, no line end within 300 characters", blanks(4) + chars(400), chars(400), rec("HNL") + rec("TAB")},
        {"indented, the input ends at the next line", blanks(4) + chars(56) + "\x0D", chars(56) + "\x0D",
         rec("HNL") + rec("TAB")},
        {"indented, the input ends inside the line", blanks(4) + "abc", "abc", rec("HNL") + rec("TAB")},
    });
}

// Checks the fields that the following line start depends on, not the output, so no tab table is
// set.
TEST(StartLineWrd, IndentationState) {
    struct Case {
        const char *name;
        std::string input;
        int16_t open, margin, tabs, indent;
    };
    // Margin and tabs exclude each other in these rows. The short line closes the paragraph but
    // keeps its indentation of 4 on record.
    const Case cases[] = {
        {"tabs", blanks(4) + chars(56) + "\x0Dxy", 1, 0, 1, 4},
        {"margin", blanks(4) + chars(56) + "\x0D  next", 1, 1, 0, 4},
        {"a short line closes it again", blanks(4) + "Short\x0D  next", 0, 0, 0, 4},
        {"a long line is announced as tabs", blanks(6) + chars(400), 1, 0, 1, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.input);
        lineState(h);
        h.st.alignmentTestAllowed = 0;  // no alignment: only the paragraph logic
        EXPECT_EQ(startLineWrd(h.st, h.buffer()), 0);
        EXPECT_EQ(h.st.indentOpen, c.open);
        EXPECT_EQ(h.st.indentAsMargin, c.margin);
        EXPECT_EQ(h.st.indentAsTabs, c.tabs);
        EXPECT_EQ(h.st.lineIndent, c.indent);
        // The next line's indentation is compared with this value, as the margin paragraph tests
        // show, so it has to follow lineIndent even when the paragraph was closed.
        EXPECT_EQ(h.st.previousIndent, c.indent);
    }
}

TEST(StartLineWrd, LongLineSetsNoAlignmentFlag) {
    // A line without a boundary within reach has no line byte to note.
    for (const std::string &input : {chars(500), blanks(4) + chars(500), std::string("abc")}) {
        Harness h(input);
        lineState(h);
        // Starting from 0 makes a wrongly set flag visible; the 1 from lineState would hide it.
        h.st.alignmentTestAllowed = 0;
        startLineWrd(h.st, h.buffer());
        EXPECT_EQ(h.st.alignmentTestAllowed, 0);
    }
}

TEST(StartLineWrd, MarginParagraphGoesOn) {
    // An open margin paragraph indented by 4, so its text stands at column 14. The lambda captures
    // nothing, which lets it convert to the plain function pointer that runCases takes.
    const auto margin = [](ConversionState &st) {
        st.indentOpen = 1;
        st.indentAsMargin = 1;
        st.previousIndent = 4;
    };
    // The SNL stays in these rows because the paragraph continues. 10 blanks reach column 20,
    // deeper than 14, so STM moves the margin from 14 to 20; equal or missing indentation writes
    // nothing. The blanks themselves are consumed.
    runCases(FAMILY_WRD, startLineWrd, {
        {"same indentation", blanks(4) + "more\x0D", "more\x0D", rec("SNL")},
        {"deeper indentation", blanks(10) + "more\x0D", "more\x0D", rec("SNL") + rec("STM", "14", "20")},
        {"not indented", "more\x0D", "more\x0D", rec("SNL")},
        // The line itself is not read: its end stays as it is, short or not.
        {"short line", blanks(4) + "a\x0D", "a\x0D", rec("SNL")},
    }, margin);
    Harness h(blanks(4) + "more");
    lineState(h);
    margin(h.st);
    startLineWrd(h.st, h.buffer());
    // lineState had set the flag to 1, so the handler itself must have cleared it.
    EXPECT_EQ(h.st.alignmentTestAllowed, 0);
}

TEST(StartLineGerbil, Lines) {
    // A hard line end is the soft byte plus 0x10: 0x0C becomes 0x1C and 0x0D becomes 0x1D. The
    // literal with 0x1C is split because the letters c and d would otherwise be read as part of
    // the hex escape.
    runCases(FAMILY_GERBIL, startLineGerbil, {
        {"empty line", "\x0Cnext", "\x1Cnext", rec("HNL")},
        {"empty line asking for double spacing", "\x0Dnext", "\x1Dnext", rec("HNL")},
        {"40 characters end the paragraph", chars(40) + "\x0Cn", chars(40) + "\x1Cn", rec("SNL")},
        {"60 characters do not", chars(60) + "\x0Cn", chars(60) + "\x0Cn", rec("SNL")},
        // The twin makes the end of the text 0x1E, which ends the text as well.
        {"short line into the end of the text", "ab\x0E", "ab\x1E", rec("SNL")},
        {"hard line end inside is read on", "ab\x1C" "cd\x0C", "ab\x1C" "cd\x1C", rec("SNL")},
        {"centred", blanks(20) + chars(25, 't') + "\x0Cn", chars(25, 't') + "\xFF\x1Cn",
         rec("HNL") + rec("CTX", "0", "27", "21")},
    });
    // lineState is left out here, since just the spacing fields that an empty 0x0D line leaves
    // behind are checked.
    Harness h("\x0Dx", FAMILY_GERBIL);
    startLineGerbil(h.st, h.buffer());
    EXPECT_EQ(h.st.lineSpacing, 4);
    EXPECT_EQ(h.st.spacingState, 1);
}

// --- TYPE3

struct Type3Case {
    const char *name;
    std::string input;
    int result;  // a status or AGAIN
    // In an AGAIN row this begins with the next line, because the consumed line is not given back.
    std::string givenBack;
    std::string output;  // after the SNL of the previous line
};

// Does for TYPE3 what runCases does for the other families; it is separate because startLineType3
// returns a LineStartAnswer, which does not fit Handler.
void runType3(const std::vector<Type3Case> &cases, void (*prepare)(ConversionState &) = nullptr) {
    for (const Type3Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.input, FAMILY_TYPE3, 1);
        lineState(h);
        setTabs(h.st, {14, 20, 75});
        if (prepare != nullptr) prepare(h.st);
        EXPECT_EQ(answerCode(startLineType3(h.st, h.buffer())), c.result);
        EXPECT_EQ(drain(h), c.givenBack);
        expectStream(h.output(), c.output);
    }
}

TEST(StartLineType3, OneCharacterLines) {
    // Strings with a zero byte need their length spelled out, as construction from a bare literal
    // would stop at the zero: X, 0x00 and rest make 6.
    runType3({
        {"line byte 0x01", "X\x01rest", 0, "X\x11rest", rec("HNL")},
        {"line byte 0x00", std::string("X\x00rest", 6), 0, std::string("X\x10rest", 6), rec("HNL")},
        {"a line byte in front is dropped", "\x01X\x01rest", 0, "X\x11rest", rec("HNL")},
    });
}

TEST(StartLineType3, DoubleSpacingFillers) {
    // Puts the state in the middle of double spacing, where a line of one blank is a filler
    // between text lines and is swallowed whole.
    const auto wide = [](ConversionState &st) {
        st.wideSpacing = 1;
        st.currentSpacing = 4;
        st.lineSpacing = 4;
    };
    runType3({
        {"0x01 ends the double spacing", " \x01next", AGAIN, "next", rec("HNL")},
        {"0x02 goes on", " \x02next", AGAIN, "next", rec("SNL")},
        {"0x03 makes the next line end hard", " \x03next", AGAIN, "next", rec("SNL")},
        {"a hard 0x11 is not 0x01", " \x11next", AGAIN, "next", rec("SNL")},
    }, wide);
    struct Case {
        std::string input;
        int16_t wideSpacing, forceHard;
    };
    // The table above checks the output, this loop the state. 0x01 leaves double spacing, 0x03
    // stays in it and requests a hard end for the next line, and 0x11 does neither although its
    // low four bits equal those of 0x01.
    for (const Case &c : {Case{" \x01", 0, 0}, Case{" \x03", 1, 1}, Case{" \x11", 1, 0}}) {
        Harness h(c.input, FAMILY_TYPE3);
        wide(h.st);
        EXPECT_EQ(answerCode(startLineType3(h.st, h.buffer())), AGAIN);
        EXPECT_EQ(h.st.wideSpacing, c.wideSpacing);
        EXPECT_EQ(h.st.forceHardLineEnd, c.forceHard);
    }
}

TEST(StartLineType3, PendingSpacingChangeRidesOnAOneCharacterLine) {
    Harness h(" \x02next", FAMILY_TYPE3);
    lineState(h);
    // A spacing change still waiting to be written. The same input leaves the SNL alone in the
    // filler test; here it becomes HNL, RSP follows with the spacing 4, the state moves on to 2
    // and the open tab paragraph is closed.
    h.st.spacingState = 1;
    h.st.indentOpen = 1;
    h.st.indentAsTabs = 1;
    EXPECT_EQ(answerCode(startLineType3(h.st, h.buffer())), AGAIN);
    EXPECT_EQ(h.st.spacingState, 2);
    EXPECT_EQ(h.st.alignmentTestAllowed, 0);
    EXPECT_EQ(h.st.indentOpen, 0);
    EXPECT_EQ(h.st.indentAsTabs, 0);
    EXPECT_EQ(h.st.currentSpacing, 4);
    EXPECT_EQ(drain(h), "next");
    expectStream(h.output(), stream({rec("SNL"), rec("HNL"), rec("RSP", "2", "4")}));
}

TEST(StartLineType3, EndOfTextAtALineStart) {
    // The end-of-text byte is consumed, so it is missing from what the reader delivers, while
    // bytes behind it stay unread. Without such a byte, input that merely runs out leaves the SNL
    // untouched.
    runType3({
        {"end of text", "\x0Emore", 0, "more", rec("HNL")},
        {"hard end of text", "\x1E", 0, "", rec("HNL")},
        {"after a line byte", "\x01\x0E", 0, "", rec("HNL")},
        // The last line's one character is kept.
        {"one character, then the end", "X\x0E", 0, "", rec("HNL") + "X"},
        {"one attribute byte, then the end", "\x81\x0E", 0, "", rec("HNL")},
        {"the input ends after one byte", "X", 0, "X", rec("SNL")},
        {"the input ends after a line byte", "\x01", 0, "", rec("SNL")},
    });
    Harness h("X\x0E", FAMILY_TYPE3);
    startLineType3(h.st, h.buffer());
    EXPECT_EQ(h.st.endOfText, 1);
    // The X went to the output instead of back to the reader, so the column has advanced by one.
    EXPECT_EQ(h.st.lineColumn, 1);
}

TEST(StartLineType3, OtherLines) {
    // The length byte 5 covers the entire block. The zeros and the 0x02 would look like line bytes
    // if the handler did not step over them.
    const std::string blockBytes("\x07\x05\x00\x00\x02", 5);
    // lineState allows alignment here, so a short line ends hard, 0x01 becoming 0x11. In the 0x13
    // row the line is already over at that byte, which is why the later 0x01 remains soft.
    runType3({
        {"hard when the line byte in front allowed alignment", "abcd\x01z", 0, "abcd\x11z", rec("SNL")},
        {"the first 0x03 does not end the line", "abcd\x03" "ef\x01z", 0, "abcd\x03" "ef\x11z", rec("SNL")},
        {"a hard 0x13 is not the inner line byte", "abcd\x13" "ef\x01z", 0, "abcd\x13" "ef\x01z", rec("SNL")},
        {"the end of text stays as it is", "abcd\x0E", 0, "abcd\x0E", rec("SNL")},
        {"a format block inside is skipped", "abc" + blockBytes + "d\x01z", 0, "abc" + blockBytes + "d\x11z",
         rec("SNL")},
        {"the input ends inside the line", "abcd", 0, "abcd", rec("SNL")},
        {"no line end within 300 steps", chars(400), 0, chars(400), rec("SNL")},
    });
    // The same input with the flag cleared keeps its soft 0x01, which shows that the flag alone
    // makes the difference.
    runType3({
        {"soft when it did not", "abcd\x01z", 0, "abcd\x01z", rec("SNL")},
    }, [](ConversionState &st) { st.alignmentTestAllowed = 0; });
}

TEST(StartLineType3, FormatBlocksCountNoProgress) {
    // Counted byte by byte, this line would come to 205 steps instead of 5 and use up much of the
    // 300-step reach.
    Harness h("abc" + block(200) + "d\x01", FAMILY_TYPE3, 1);
    lineState(h);
    startLineType3(h.st, h.buffer());
    // a, b, c, the 0x07 and the line byte: the rest of the block and the byte after it count nothing.
    EXPECT_EQ(h.st.stepCount, 5);
}

TEST(StartLineType3, ReadAheadEndsWhereNoFurtherBlockFits) {
    // Eight blocks of 255 bytes from place 2 leave the ninth at place 2042, with no room behind it:
    // the read-ahead ends with that 0x07, the line counts as long.
    std::string input = "ab";
    for (int i = 0; i < 9; ++i) input += block(255);
    input += "x\x01" "tail";
    Harness h(input, FAMILY_TYPE3, 1);
    lineState(h);
    h.st.alignmentTestAllowed = 0;
    EXPECT_EQ(answerCode(startLineType3(h.st, h.buffer())), 0);
    EXPECT_EQ(h.st.alignmentTestAllowed, 0);
    // Everything comes back unchanged, including the 0x01 behind the ninth block, which the
    // read-ahead did not reach and so could not make hard.
    EXPECT_EQ(drain(h), input);
}

TEST(StartLineType3, IndentedLines) {
    const std::string spacing("\x00\x07\x05\x00\x00\x02", 6);  // a line byte, then a spacing block
    // 2 blanks and 60 characters leave 3 of 65 and are centred, though startLineWrd would reject
    // 60 as too long. With one character fewer in the 0x03 row, 30 and 34 make 64, so flush right
    // fails; the blanks reach column 40 and need three TABs, for 14, 20 and 75.
    runType3({
        // No length limit for centring here.
        {"centred: 2 blanks and 60 characters", blanks(2) + chars(60, 't') + "\x01n", 0,
         chars(60, 't') + "\xFF\x11n", rec("HNL") + rec("CTX", "0", "27", "3")},
        {"flush right", blanks(30) + chars(35) + "\x01n", 0, chars(35) + "\x11n",
         rec("HNL") + rec("AFR", "10", "75", "30")},
        // The first 0x03 counts one less: 20 + 1 - 2 + 16 = 35 characters reach the width.
        {"flush right with an inner 0x03", blanks(30) + chars(20) + "\x03" + chars(16) + "\x01n", 0,
         chars(20) + "\x03" + chars(16) + "\x11n", rec("HNL") + rec("AFR", "10", "75", "30")},
        {"one short of flush right with an inner 0x03", blanks(30) + chars(20) + "\x03" + chars(15) + "\x01n", 0,
         chars(20) + "\x03" + chars(15) + "\x11n", rec("HNL") + rec("TAB") + rec("TAB") + rec("TAB")},
        {"no line end within 300 steps", blanks(4) + chars(400), 0, chars(400), rec("HNL") + rec("TAB")},
    });
    // With alignment off, the same 2 and 60 become a plain indentation. Two blanks on the next
    // line are enough to choose STM, even though this line has four. To find them the handler
    // looks past a format block, and all it looked at is given back.
    runType3({
        {"not centred after a line byte 0x00", blanks(2) + chars(60, 't') + std::string("\x00n", 2), 0,
         chars(60, 't') + std::string("\x00n", 2), rec("HNL") + rec("TAB")},
        {"next line indented: margin", blanks(4) + chars(56) + std::string("\x00  next", 7), 0,
         chars(56) + std::string("\x00  next", 7), rec("HNL") + rec("STM", "10", "14")},
        {"a format block before the next line's blanks", blanks(4) + chars(56) + spacing + "  next", 0,
         chars(56) + spacing + "  next", rec("HNL") + rec("STM", "10", "14")},
        {"next line not indented: tabs", blanks(4) + chars(56) + std::string("\x00next", 5), 0,
         chars(56) + std::string("\x00next", 5), rec("HNL") + rec("TAB")},
        {"short indented line ends hard", blanks(4) + "Short" + std::string("\x00  next", 7), 0,
         "Short\x10  next", rec("HNL") + rec("STM", "10", "14")},
        {"the input ends at the next line", blanks(4) + chars(56) + std::string("\x00 ", 2), 0,
         chars(56) + std::string("\x00 ", 2), rec("HNL") + rec("TAB")},
    }, [](ConversionState &st) { st.alignmentTestAllowed = 0; });
}

TEST(StartLineType3, IndentedLineLeavesTheAlignmentOfItsLineByte) {
    struct Case {
        std::string input;
        uint8_t allowed;
    };
    // The low four bits decide: 0x11 gives 1 and allows alignment, 0x10 gives 0 and does not.
    const Case cases[] = {
        {blanks(4) + chars(56) + std::string("\x00next", 5), 0},
        {blanks(4) + chars(56) + "\x01next", 1},
        {blanks(4) + chars(56) + "\x11next", 1},
        // Its high four bits cleared, a hard 0x10 forbids like 0x00.
        {blanks(4) + chars(56) + "\x10next", 0},
    };
    for (const Case &c : cases) {
        Harness h(c.input, FAMILY_TYPE3);
        lineState(h);
        // From 0, an expected 1 can come from the line byte alone.
        h.st.alignmentTestAllowed = 0;
        startLineType3(h.st, h.buffer());
        EXPECT_EQ(h.st.alignmentTestAllowed, c.allowed);
    }
}

TEST(StartLineType3, WorkBufferIsNeverOverrun) {
    // Eight blocks of 255 bytes fill the buffer up to place 2040; the characters behind them
    // reach its end, where a byte above 0x7F has no room for its partner.
    std::string input = blanks(2);
    for (int i = 0; i < 8; ++i) input += block(255);
    // This single letter at place 2040 moves the pairs to odd places, 2041, 2043 and so on, so a
    // pair straddles the end of a buffer of even size.
    input += "a";
    for (int i = 0; i < 6; ++i) input += "\xC1\x01";
    input += "tail\x01";
    Harness h(input, FAMILY_TYPE3, 1);
    lineState(h);
    uint8_t *buffer = h.buffer();
    // Marks 16 bytes behind the work buffer before the call; a write past the end would change
    // one. The harness buffer must therefore be at least that much larger than WORK_BUFFER_SIZE.
    for (std::size_t i = WORK_BUFFER_SIZE; i < WORK_BUFFER_SIZE + 16; ++i) buffer[i] = 0xAA;
    EXPECT_EQ(answerCode(startLineType3(h.st, buffer)), 0);
    for (std::size_t i = WORK_BUFFER_SIZE; i < WORK_BUFFER_SIZE + 16; ++i) EXPECT_EQ(buffer[i], 0xAA);
    // Only the two leading blanks are consumed; the long remainder must come back complete,
    // although it did not fit the buffer.
    EXPECT_EQ(drain(h), input.substr(2));
    // With no line end within reach, the indentation falls back to tabs.
    EXPECT_EQ(h.st.indentAsTabs, 1);
}

TEST(StartLineType3, MarginParagraphGoesOn) {
    // Unlike startLineWrd, this handler does read the continued line, so a short one ends hard
    // here. The STM from 14 to 20 is worked out as there: 10 + 4 before, 10 + 10 now.
    runType3({
        {"same indentation, short line ends hard", blanks(4) + "more\x01z", 0, "more\x11z", rec("SNL")},
        {"deeper indentation", blanks(10) + "more\x01z", 0, "more\x11z", rec("SNL") + rec("STM", "14", "20")},
        {"not indented", "more\x01z", 0, "more\x11z", rec("SNL")},
    }, [](ConversionState &st) {
        st.indentOpen = 1;
        st.indentAsMargin = 1;
        st.previousIndent = 4;
    });
}

}  // namespace
}  // namespace ztk::test
