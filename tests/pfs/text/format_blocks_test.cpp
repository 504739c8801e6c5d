// In-text format blocks: spacing, margins and stops, what changes writes records, and cut blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/input_reader.h"
#include "io/output_writer.h"
#include "pfs/text/format_blocks.h"
#include "stream/records.h"
#include "support/harness.h"
#include "support/stream_text.h"

namespace ztk::test {
namespace {

// Spells each value as two upper-case hex digits followed by 0x1F, so hex({0x03, 0x30}) gives
// "03", 0x1F, "30", 0x1F. The STB and NTB records expected below carry their column sets and stop
// kinds in this form.
std::string hex(std::initializer_list<int> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int b : bytes) out += {digits[(b >> 4) & 15], digits[b & 15], '\x1F'};
    return out;
}
// Same text as hex() of that many zero bytes. A column set takes 20 bytes, so the counts used
// beside hex() to build a set have to add up to 20.
std::string zeros(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "00\x1F";
    return out;
}
// Builds the input from numbers because the blocks hold 0x00 bytes, at which a plain string
// literal would end when turned into a std::string.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// A TYPE4 state with margins 0 and 65 and no stops, as the header leaves it.
struct BlockRun : Harness {
    // With these values in force, a ruler whose margin bytes are 0x00 and 0x41 (65) leaves the
    // margins as they are, so the cases below that use them expect no RSM record.
    explicit BlockRun(const std::string &input) : Harness(input, FAMILY_TYPE3, 1) {
        st.currentLeftMargin = 0;
        st.lineWidth = 65;
    }
    // As the dispatcher does for a 0x07: ESC GS, the handler, RS unless the handler closed the record.
    StatusCode dispatch() {
        // These two bytes are in the output before the handler decides whether anything changes. A
        // block that changes nothing must leave no trace of them, which is why such cases expect
        // an entirely empty stream.
        writeByte(st, ESC);
        writeByte(st, GS);
        const StatusCode s = formatBlockHandler(st, st.commandText.data(), buffer());
        // On failure the RS and the reset of recordClosed are left out; the failing cases below
        // look at the status, the heap and the unread input instead of the stream.
        if (s != ZTKF_OK) return s;
        if (st.recordClosed == 0) writeRecordEnd(st);
        st.recordClosed = 0;
        return s;
    }
    // Reads the input to its end, with whatever the handler gave back coming first, so it belongs
    // after the last dispatch() of a test.
    std::string rest() {
        std::string out;
        for (int b = readByte(st); b != NO_BYTE; b = readByte(st)) out += static_cast<char>(b);
        return out;
    }
    // Each gap is the distance from the stop before it, the first from column 0, and the last
    // entry leads to the right margin: stops 8 and 16 with the right margin at 70 give 8, 8, 54.
    std::vector<int16_t> gaps() const {
        return std::vector<int16_t>(st.tabGaps.begin(), st.tabGaps.begin() + st.tabCount);
    }
};

// The bytes after the 0x07 of the block 07 09 01 0A 46 01 01 08 10.
const std::string RULER_EXAMPLE = bytes({0x09, 0x01, 0x0A, 0x46, 0x01, 0x01, 0x08, 0x10});

TEST(FormatBlocks, SpacingExampleAndItsRepeat) {
    // The length 5 counts the 0x07, itself, the kind 0x00 and the two value bytes. The 0x01 behind
    // the first block is therefore outside it, yet the handler takes it too.
    BlockRun run(bytes({0x05, 0x00, 0x00, 0x02, 0x01}) + bytes({0x05, 0x00, 0x00, 0x02, 0x03}) + "A");
    ASSERT_EQ(run.dispatch(), ZTKF_OK);
    EXPECT_EQ(run.st.lineSpacingValue, 2);
    ASSERT_EQ(run.dispatch(), ZTKF_OK);  // the same value again: nothing, and its 0x03 goes with it
    EXPECT_EQ(run.rest(), "A");
    expectStream(run.output(), rec("SPF", "10", "1", "10", "2"));
}

TEST(FormatBlocks, SpacingBlocks) {
    struct Case {
        const char *name;
        std::string input;  // after the 0x07
        std::string output, rest;
        uint16_t value;
    };
    // The value is stored high byte first, so 01 00 is 256, and SPF names the old value, 1 at the
    // start, before the new one. With length 7 the bytes 0xAA and 0xBB are skipped before the byte
    // after the block is looked at; 0x00 to 0x03 are taken there, while a letter or 0x10 stays for
    // the reader.
    const Case cases[] = {
        {"followed by text: the byte goes back", bytes({0x05, 0x00, 0x00, 0x02}) + "A", rec("SPF", "10", "1", "10", "2"),
         "A", 2},
        {"a longer block skips its rest", bytes({0x07, 0x00, 0x01, 0x00, 0xAA, 0xBB, 0x00}) + "B",
         rec("SPF", "10", "1", "10", "256"), "B", 256},
        {"a high byte counts 256", bytes({0x05, 0x00, 0xFF, 0xFF, 0x02}), rec("SPF", "10", "1", "10", "65535"), "", 65535},
        {"a hard line end after it is not consumed", bytes({0x05, 0x00, 0x00, 0x02, 0x10}),
         rec("SPF", "10", "1", "10", "2"), "\x10", 2},
        {"a length below 5 skips nothing", bytes({0x02, 0x00, 0x00, 0x02, 0x00}) + "C", rec("SPF", "10", "1", "10", "2"),
         "C", 2},
        {"the value in force writes nothing", bytes({0x05, 0x00, 0x00, 0x01, 0x02}) + "D", "", "D", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlockRun run(c.input);
        ASSERT_EQ(run.dispatch(), ZTKF_OK);
        EXPECT_EQ(run.st.lineSpacingValue, c.value);
        EXPECT_EQ(run.rest(), c.rest);
        expectStream(run.output(), c.output);
    }
}

// The SPF and RSM records with their longest parameters, written at every place around the end
// of an output buffer: the same bytes as far from it.
TEST(FormatBlocks, RecordsAtEveryPlaceOfAnOutputBufferEnd) {
    const std::string input =
        bytes({0x05, 0x00, 0xFF, 0xFF, 0x02}) + bytes({0x09, 0x01, 0xC8, 0xFA, 0x01, 0x01, 0x08, 0x10});
    // A fresh run for each call makes the number of filler bytes the one thing that differs
    // between two conversions.
    const auto convert = [&input](std::size_t filler) {
        BlockRun run(input);
        for (std::size_t i = 0; i < filler; ++i) writeByte(run.st, 'f');
        EXPECT_EQ(run.dispatch(), ZTKF_OK);
        EXPECT_EQ(run.dispatch(), ZTKF_OK);
        return run.output();
    };
    const std::string alone = convert(0);
    const std::string records = rec("SPF", "10", "1", "10", "65535") + rec("RSM", "0", "65", "200", "250");
    // The reference is itself held against records written out by hand first; without this the
    // loop would prove no more than that the conversions agree with each other.
    ASSERT_EQ(alone.substr(0, records.size()), records);
    // Moves the start of the records one byte at a time, so that the end of the buffer falls at
    // successive places inside them and, for the last fillers, at or before their first byte.
    for (std::size_t filler = 8192 - 40; filler <= 8192 + 2; ++filler) {
        SCOPED_TRACE(filler);
        EXPECT_EQ(convert(filler), std::string(filler, 'f') + alone);
    }
}

// Ruler changes (STB and NTB records of sets with decimal stops) and an NTB record of the stops in
// force, written at every place around the end of an output buffer: the same bytes as the
// byte-at-a-time path writes far from it.
TEST(FormatBlocks, TabRecordsAtEveryPlaceOfAnOutputBufferEnd) {
    // The first ruler has normal stops 8 and 159 and decimal stops 16 and 48; the second has a
    // normal stop at 24 and decimal stops at 0 and 96. The 0x00 behind each is taken with its
    // block.
    const std::string input = bytes({0x0B, 0x01, 0x00, 0x41, 0x02, 0x02, 0x08, 0x9F, 0x10, 0x30, 0x00}) +
                              bytes({0x0A, 0x01, 0x00, 0x41, 0x01, 0x02, 0x18, 0x00, 0x60, 0x00});
    const auto convert = [&input](std::size_t filler, bool referencePaths) {
        BlockRun run(input);
        run.st.hooks.referencePaths = referencePaths;
        for (std::size_t i = 0; i < filler; ++i) writeByte(run.st, 'f');
        EXPECT_EQ(run.dispatch(), ZTKF_OK);
        EXPECT_EQ(run.dispatch(), ZTKF_OK);
        EXPECT_EQ(writeTabStopsRecord(run.st), 0);
        return run.output();
    };
    const std::string alone = convert(0, true);
    // Column c is the bit 0x80 >> (c % 8) of byte c / 8. Column 16 is thus 0x80 in byte 2, and
    // column 159 is 0x01 in byte 19, the last one a set can hold.
    const std::string first = hex({0x00, 0x80, 0x80}) + zeros(3) + hex({0x80}) + zeros(12) + hex({0x01});
    const std::string second = hex({0x80, 0x00, 0x00, 0x80}) + zeros(8) + hex({0x80}) + zeros(7);
    // After 12 zero bytes comes one hex digit for each stop in column order, 3 for decimal and 0
    // for normal. Normal 8, decimal 16 and 48, normal 159 read 0 3 3 0; decimal 0, normal 24,
    // decimal 96 read 3 0 3, and a 0 fills the byte.
    const std::string firstTail = zeros(12) + hex({0x03, 0x30}) + zeros(18);
    const std::string secondTail = zeros(12) + hex({0x30, 0x30}) + zeros(18);
    // An STB record holds the old set and then the new one, and the NTB record after it the new
    // set with its kinds. The fifth record comes from the direct call of writeTabStopsRecord and
    // repeats the fourth, as the state has not moved since.
    ASSERT_EQ(alone, stream({recOpen("STB") + zeros(20) + first + "\x1E", recOpen("NTB") + first + firstTail + "\x1E",
                             recOpen("STB") + first + second + "\x1E", recOpen("NTB") + second + secondTail + "\x1E",
                             recOpen("NTB") + second + secondTail + "\x1E"}));
    const std::size_t length = alone.size();
    // The first filler makes the whole output end 8 bytes short of 8192 and the last one starts it
    // 2 bytes past, so every byte of the five records meets the boundary once.
    for (std::size_t filler = 8192 - length - 8; filler <= 8192 + 2; ++filler) {
        SCOPED_TRACE(filler);
        EXPECT_EQ(convert(filler, false), std::string(filler, 'f') + alone);
    }
}

// A ruler of the set in force but fewer stops leaves the table's later gaps, which may add up
// to another set: the next change starts from that one.
TEST(FormatBlocks, AChangeStartsFromTheSetTheGapsAddUpTo) {
    const std::string fewer = bytes({0x09, 0x01, 0x00, 0x41, 0x02, 0x00, 0x08, 0x64, 0x00});
    // Stops 8, 200 and 100: the set {8, 100}; then 8 and 100, which leave the gaps 8, 92, -100.
    const std::string input = bytes({0x0A, 0x01, 0x00, 0x41, 0x03, 0x00, 0x08, 0xC8, 0x64, 0x00}) + fewer + fewer;
    const std::string set = hex({0x00, 0x80}) + zeros(10) + hex({0x08}) + zeros(7);
    const std::string withZero = hex({0x80, 0x80}) + zeros(10) + hex({0x08}) + zeros(7);
    for (const bool referencePaths : {false, true}) {
        SCOPED_TRACE(referencePaths);
        BlockRun run(input);
        run.st.hooks.referencePaths = referencePaths;
        ASSERT_EQ(run.dispatch(), ZTKF_OK);
        const std::string first = run.outputSoFar();
        ASSERT_EQ(run.dispatch(), ZTKF_OK);
        EXPECT_EQ(run.outputSoFar(), first) << "the same set: nothing written";
        // The stops 8 and 100 rewrite the first two gaps only. The count stays 4, and -100 and 65
        // - 100 = -35 remain from the three-stop ruler.
        EXPECT_EQ(run.gaps(), (std::vector<int16_t>{8, 92, -100, -35}));
        ASSERT_EQ(run.dispatch(), ZTKF_OK);
        // Adding up 8, 92, -100 visits the columns 8, 100 and 0, so the third block finds {0, 8,
        // 100} as the old set. It writes a change although its bytes are the same as those of the
        // second block, which wrote nothing.
        expectStream(run.output(), stream({recOpen("STB") + zeros(20) + set + "\x1E", recOpen("NTB") + set + zeros(32) + "\x1E",
                                           recOpen("STB") + withZero + set + "\x1E",
                                           recOpen("NTB") + set + zeros(32) + "\x1E"}));
    }
}

TEST(FormatBlocks, RulerExampleByteForByte) {
    BlockRun run(RULER_EXAMPLE + "x");
    ASSERT_EQ(run.dispatch(), ZTKF_OK);
    EXPECT_EQ(run.rest(), "x");
    const std::string newSet = hex({0x00, 0x80, 0x80}) + zeros(17);
    // RSM gives the old left and right margins, 0 and 65, and then the new ones. The normal stop
    // at 8 and the decimal one at 16 make the digits 0 and 3, hence the 03 in the NTB record.
    expectStream(run.output(),
                 stream({rec("RSM", "0", "65", "10", "70"), recOpen("STB") + zeros(20) + newSet + "\x1E",
                         recOpen("NTB") + newSet + zeros(12) + hex({0x03, 0x00}) + zeros(18) + "\x1E"}));
    EXPECT_EQ(run.gaps(), (std::vector<int16_t>{8, 8, 54}));
    EXPECT_EQ(run.st.tabKinds[0], 'N');
    EXPECT_EQ(run.st.tabKinds[1], 'D');
    EXPECT_EQ(run.st.currentLeftMargin, 10);
    // The width is the right margin less the left one, 70 - 10, whereas the stop gaps count from
    // column 0 and ignore the left margin: the last gap above is 70 - 16 = 54.
    EXPECT_EQ(run.st.lineWidth, 60);
}

TEST(FormatBlocks, TheSameRulerOnceMoreWritesNothing) {
    // The 0x00 and the 0x02 lie outside the nine bytes of their blocks. Both must be taken, the
    // second one even though its block writes nothing, or they would show up in rest().
    BlockRun run(RULER_EXAMPLE + bytes({0x00}) + RULER_EXAMPLE + bytes({0x02}) + "x");
    ASSERT_EQ(run.dispatch(), ZTKF_OK);
    const std::string first = run.outputSoFar();
    ASSERT_EQ(run.dispatch(), ZTKF_OK);
    EXPECT_EQ(run.rest(), "x");
    EXPECT_EQ(run.output(), first);
    EXPECT_EQ(run.gaps(), (std::vector<int16_t>{8, 8, 54}));
}

TEST(FormatBlocks, OtherKindsAreSkippedWhole) {
    // Length 6 covers the 0x07, itself, the kind 0x02 and the three bytes up to 0xCC. Unlike after
    // a spacing or ruler block, the 0x01 that follows is left alone.
    BlockRun run(bytes({0x06, 0x02, 0xAA, 0xBB, 0xCC, 0x01}) + "y");
    ASSERT_EQ(run.dispatch(), ZTKF_OK);
    EXPECT_EQ(run.rest(), "\x01y") << "the byte after such a block is the main loop's";
    EXPECT_EQ(run.output(), "");
}

// The gaps and the kinds are expected separately because a ruler can store its kinds while the
// stop count, and with it what gaps() returns, stays as it was.
struct RulerCase {
    const char *name;
    std::string input;  // after the 0x07
    std::string output;
    std::vector<int16_t> gaps;
    std::string kinds;  // the first places of tabKinds
};

TEST(FormatBlocks, RulerChanges) {
    const std::string set8 = hex({0x00, 0x80}) + zeros(18);
    // Stops are merged in column order, the decimal one first at a tie: normal 8 and 255 with
    // decimal 255 give the gaps 8, 247, 0 and 65 - 255 = -190. Columns from 160 on have no bit, so
    // the stops 200 and 160 form the empty set already in force: no record, a count still 0, but
    // the kinds are stored.
    const RulerCase cases[] = {
        {"a normal and a decimal stop at one column: the decimal one first",
         bytes({0x09, 0x01, 0x00, 0x41, 0x01, 0x01, 0x08, 0x08}),
         stream({recOpen("STB") + zeros(20) + set8 + "\x1E", recOpen("NTB") + set8 + zeros(12) + hex({0x30}) + zeros(19) + "\x1E"}),
         {8, 0, 57}, "DN"},
        {"margins only", bytes({0x07, 0x01, 0x05, 0x46, 0x00, 0x00}), rec("RSM", "0", "65", "5", "70"), {}, ""},
        {"stops only: the dispatcher's ESC GS is taken back", bytes({0x08, 0x01, 0x00, 0x41, 0x01, 0x00, 0x08}),
         stream({recOpen("STB") + zeros(20) + set8 + "\x1E", recOpen("NTB") + set8 + zeros(32) + "\x1E"}), {8, 57}, "N"},
        {"column 255 is an ordinary column", bytes({0x0A, 0x01, 0x00, 0x41, 0x02, 0x01, 0x08, 0xFF, 0xFF}),
         stream({recOpen("STB") + zeros(20) + set8 + "\x1E",
                 recOpen("NTB") + set8 + zeros(12) + hex({0x03}) + zeros(19) + "\x1E"}),
         {8, 247, 0, -190}, "NDN"},
        {"stops beyond column 159 only: the sets agree, nothing is written",
         bytes({0x09, 0x01, 0x00, 0x41, 0x01, 0x01, 0xC8, 0xA0}), "", {}, "DN"},
        {"a longer ruler block skips its rest", bytes({0x0A, 0x01, 0x00, 0x41, 0x00, 0x00, 0xEE, 0xEE, 0xEE}), "", {}, ""},
    };
    for (const RulerCase &c : cases) {
        SCOPED_TRACE(c.name);
        BlockRun run(c.input + "z");
        ASSERT_EQ(run.dispatch(), ZTKF_OK);
        EXPECT_EQ(run.rest(), "z");
        expectStream(run.output(), c.output);
        EXPECT_EQ(run.gaps(), c.gaps);
        // Compares as many places as the case names; an empty string checks none.
        EXPECT_EQ(std::string(run.st.tabKinds.data(), c.kinds.size()), c.kinds);
    }
}

TEST(FormatBlocks, KindsAloneChangeTheStateButWriteNothing) {
    // The same columns 8 and 16, first as two normal and then as two decimal stops. Whether to
    // write is decided by comparing the column sets, and these carry no kinds.
    BlockRun run(bytes({0x09, 0x01, 0x00, 0x41, 0x02, 0x00, 0x08, 0x10, 0x00}) +
                 bytes({0x09, 0x01, 0x00, 0x41, 0x00, 0x02, 0x08, 0x10, 0x00}));
    ASSERT_EQ(run.dispatch(), ZTKF_OK);
    const std::string first = run.outputSoFar();
    ASSERT_EQ(run.dispatch(), ZTKF_OK);
    EXPECT_EQ(run.output(), first);
    EXPECT_EQ(run.st.tabKinds[0], 'D');
    EXPECT_EQ(run.st.tabKinds[1], 'D');
    EXPECT_EQ(run.gaps(), (std::vector<int16_t>{8, 8, 49}));
}

TEST(FormatBlocks, MarginsChangedAloneKeepTheRightMarginEntry) {
    BlockRun run(bytes({0x08, 0x01, 0x00, 0x41, 0x01, 0x00, 0x08, 0x00}) +
                 bytes({0x08, 0x01, 0x05, 0x50, 0x01, 0x00, 0x08, 0x00}));
    ASSERT_EQ(run.dispatch(), ZTKF_OK);
    const std::string first = run.outputSoFar();
    ASSERT_EQ(run.dispatch(), ZTKF_OK);
    expectStream(run.output().substr(first.size()), rec("RSM", "0", "65", "5", "80"));
    // The stop set is the same, so the count and the last entry are not renewed: it stays 65 - 8 =
    // 57, although the distance to the new right margin would be 80 - 8 = 72.
    EXPECT_EQ(run.gaps(), (std::vector<int16_t>{8, 57}));
}

TEST(FormatBlocks, KindsKeepTheirPlacesBetweenBlocks) {
    // Three decimal stops, then one normal stop: place 1 still says decimal, and the pair reads it.
    BlockRun run(bytes({0x0A, 0x01, 0x00, 0x41, 0x00, 0x03, 0x08, 0x10, 0x18, 0x00}) +
                 bytes({0x08, 0x01, 0x00, 0x41, 0x01, 0x00, 0x08, 0x00}));
    ASSERT_EQ(run.dispatch(), ZTKF_OK);
    const std::string first = run.outputSoFar();
    ASSERT_EQ(run.dispatch(), ZTKF_OK);
    const std::string oldSet = hex({0x00, 0x80, 0x80, 0x80}) + zeros(16), newSet = hex({0x00, 0x80}) + zeros(18);
    // Kinds are written two to a byte. With one stop the second digit comes from the right-margin
    // entry at place 1, where the first block left 'D', which makes the byte 03 and not 00.
    expectStream(run.output().substr(first.size()),
                 stream({recOpen("STB") + oldSet + newSet + "\x1E",
                         recOpen("NTB") + newSet + zeros(12) + hex({0x03}) + zeros(19) + "\x1E"}));
    EXPECT_EQ(run.st.tabCount, 2);
}

TEST(FormatBlocks, StopListsHold199ColumnsEach) {
    std::string block = bytes({0xFF, 0x01, 0x00, 0x41, 200, 0x00});  // L is not checked against the list
    // Columns 0 to 199 in order. The 200th byte is read as part of the list but gets no place in
    // it, so column 198 is the last stop kept.
    for (int c = 0; c < 200; ++c) block += static_cast<char>(c);
    BlockRun run(block + "z");
    ASSERT_EQ(run.dispatch(), ZTKF_OK);
    EXPECT_EQ(run.st.tabCount, 200) << "199 stops and the right margin";
    EXPECT_EQ(run.st.tabGaps[198], 1);
    EXPECT_EQ(run.st.tabGaps[199], 65 - 198);
    // L = 255 leaves 255 - 7 - 200 bytes of rest: 48, of which the input holds "z" only.
    EXPECT_EQ(run.rest(), "");
}

TEST(FormatBlocks, AtMost255StopsAreMergedSoTheRightMarginKeepsItsPlace) {
    // Both lists hold the columns 0 to 198, 398 stops together. The length 0 is less than what the
    // block takes up, so nothing is skipped after the lists and the "z" survives.
    std::string block = bytes({0x00, 0x01, 0x00, 0xC8, 199, 199});
    for (int list = 0; list < 2; ++list)
        for (int c = 0; c < 199; ++c) block += static_cast<char>(c);
    BlockRun run(block + "z");
    ASSERT_EQ(run.dispatch(), ZTKF_OK);
    EXPECT_EQ(run.st.tabCount, 256);
    EXPECT_EQ(run.st.tabKinds[254], 'D');  // stops D0 N0 D1 N1 ... D127
    EXPECT_EQ(run.st.tabGaps[254], 1);
    // Measured from the last stop kept, column 127, and not from the last one listed, 198. The
    // right margin is 0xC8, which is 200, and so the entry is 73.
    EXPECT_EQ(run.st.tabGaps[255], 200 - 127);
    // Columns 0 to 127 have their bits; the stops dropped from 127 on set none.
    std::string set;
    for (int i = 0; i < 16; ++i) set += "FF\x1F";
    set += zeros(4);
    EXPECT_EQ(run.rest(), "z");
    EXPECT_NE(run.output().find(recOpen("NTB") + set), std::string::npos);
}

TEST(FormatBlocks, BlocksCutByTheEndOfTheInput) {
    struct Case {
        const char *name;
        std::string input;  // after the 0x07, up to the end of the input
        std::string output;
        uint16_t spacing;
        int16_t left, width, count;
    };
    const std::string set8 = hex({0x00, 0x80}) + zeros(18);
    // A missing byte counts as -1 in the arithmetic. With the high byte 0 the spacing becomes 0 *
    // 256 - 1, which is 65535 in 16 bits; with both missing it is -256 - 1 = -257, or 65279. A
    // missing right margin gives the width -1 - 10 = -11, and with both margins missing the width
    // is -1 - (-1) = 0.
    const Case cases[] = {
        {"spacing: second byte missing", bytes({0x05, 0x00, 0x00}), rec("SPF", "10", "1", "10", "65535"), 65535, 0, 65, 0},
        {"spacing: both bytes missing", bytes({0x05, 0x00}), rec("SPF", "10", "1", "10", "65279"), 65279, 0, 65, 0},
        {"kind missing: skipped as another kind", bytes({0x05}), "", 1, 0, 65, 0},
        {"nothing after the 0x07", "", "", 1, 0, 65, 0},
        {"right margin missing", bytes({0x09, 0x01, 0x0A}), rec("RSM", "0", "65", "10", "65535"), 1, 10, -11, 0},
        {"left margin missing", bytes({0x09, 0x01}), rec("RSM", "0", "65", "65535", "65535"), 1, -1, 0, 0},
        {"a stop column missing is 255", bytes({0x0A, 0x01, 0x00, 0x41, 0x02, 0x00, 0x08}),
         stream({recOpen("STB") + zeros(20) + set8 + "\x1E", recOpen("NTB") + set8 + zeros(32) + "\x1E"}), 1, 0, 65, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlockRun run(c.input);
        ASSERT_EQ(run.dispatch(), ZTKF_OK);
        expectStream(run.output(), c.output);
        EXPECT_EQ(run.st.lineSpacingValue, c.spacing);
        EXPECT_EQ(run.st.currentLeftMargin, c.left);
        EXPECT_EQ(run.st.lineWidth, c.width);
        EXPECT_EQ(run.st.tabCount, c.count);
        EXPECT_EQ(run.st.pushBackDepth, 0) << "nothing is given back that the input did not hold";
    }
}

TEST(FormatBlocks, ACutStopListStoresTheMissingColumnAs255) {
    BlockRun run(bytes({0x0A, 0x01, 0x00, 0x41, 0x02, 0x00, 0x08}));
    ASSERT_EQ(run.dispatch(), ZTKF_OK);
    // Column 255 has no bit in the set, so the records cannot show it. The gaps do: 255 - 8 = 247,
    // and then back to the right margin at 65.
    EXPECT_EQ(run.gaps(), (std::vector<int16_t>{8, 247, 65 - 255}));
}

TEST(FormatBlocks, NoWorkingBlockGives8AndLeavesTheRestUnread) {
    for (int which : {1, 2}) {
        SCOPED_TRACE(which);
        BlockRun run(RULER_EXAMPLE + "x");
        const std::size_t blocks = run.st.heap.blocksOut;
        // Counted from the allocations made so far: 1 makes the first stop list fail, 2 the second
        // one, when the first is already held and has to be given back.
        run.st.hooks.failAlloc = run.st.hooks.allocCalls + which;
        EXPECT_EQ(run.dispatch(), ZTKF_NO_WORK_BLOCK);
        EXPECT_EQ(run.st.heap.blocksOut, blocks);
        // The lists are taken after the length, the kind and both margins have been read, so the
        // unread input begins with the two stop counts.
        EXPECT_EQ(run.rest(), bytes({0x01, 0x01, 0x08, 0x10}) + "x");
    }
}

// The two stop lists count against the local heap's budget as two of its blocks, while the block
// is read: the peak shows what was taken, nothing stays counted, and a budget short of a list
// fails the block.
TEST(FormatBlocks, StopListsCountAgainstTheHeapBudget) {
    struct Case {
        const char *name;
        std::size_t room;     // the budget left when the block begins
        StatusCode status;
        std::size_t peakRise;  // over the heap in use before the block
    };
    // Each list counts as 200 bytes. With 399 left the first one fits and raises the peak by 200
    // before the second fails; with 199 not even the first is counted.
    const Case cases[] = {
        {"room for both lists", 400, ZTKF_OK, 400},
        {"room for one list", 399, ZTKF_NO_WORK_BLOCK, 200},
        {"room for none", 199, ZTKF_NO_WORK_BLOCK, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlockRun run(RULER_EXAMPLE + "x");
        LocalHeap &heap = run.st.heap;
        const std::size_t inUse = heap.inUse, blocks = heap.blocksOut;
        // Set relative to what is in use, since the state may hold heap blocks of its own before
        // the ruler is read.
        heap.capacity = inUse + c.room;
        heap.peak = inUse;  // so that the block's own rise shows
        EXPECT_EQ(run.dispatch(), c.status);
        EXPECT_EQ(heap.inUse, inUse);
        EXPECT_EQ(heap.blocksOut, blocks);
        EXPECT_EQ(heap.peak, inUse + c.peakRise);
    }
}

TEST(FormatBlocks, WriteTabStopsRecordDescribesTheStateInForce) {
    BlockRun run("");
    run.st.tabCount = 4;
    run.st.tabGaps[0] = 8;
    run.st.tabGaps[1] = 8;
    run.st.tabGaps[2] = 200;  // column 216: no bit
    run.st.tabGaps[3] = 30;   // the right-margin entry is no stop
    run.st.tabKinds[0] = 'D';
    run.st.tabKinds[2] = 'D';
    run.st.tabKinds[3] = 'D';
    EXPECT_EQ(writeTabStopsRecord(run.st), 0);
    const std::string set = hex({0x00, 0x80, 0x80}) + zeros(17);
    // The places 0 to 3 read decimal, not set, decimal, decimal, which gives 30 33. The stop at
    // column 216 has no bit but keeps its digit, and the last 3 belongs to the right-margin entry.
    expectStream(run.output(), recOpen("NTB") + set + zeros(12) + hex({0x30, 0x33}) + zeros(18) + "\x1E");
}

TEST(FormatBlocks, WriteTabStopsRecordWithNoStops) {
    BlockRun run("");
    EXPECT_EQ(writeTabStopsRecord(run.st), 0);
    // Even an empty table gives a full-length record: 20 bytes of set, 12 zero bytes and 20 bytes
    // of kinds. Unlike a ruler block, this call compares nothing and writes each time.
    expectStream(run.output(), recOpen("NTB") + zeros(20 + 12 + 20) + "\x1E");
}

}  // namespace
}  // namespace ztk::test
