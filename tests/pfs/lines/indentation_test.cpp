// Indentation records: the walk over the tab entries, STM and TAB, inserted stops, the NTB rewrite.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "io/spill_store.h"
#include "pfs/lines/indentation.h"
#include "pfs/lines/lines_fixture.h"
#include "stream/records.h"

namespace ztk::test {
namespace {

// Stops at 10, 20 and 30 and the right margin at 70.
void standardStops(ConversionState &st) { setTabs(st, {10, 20, 30, 70}); }

TEST(WriteIndentation, RecordsByMode) {
    struct Case {
        const char *name;
        int16_t leftMargin, lineIndent, previousIndent;
        bool margin, tabs;
        std::string records;
        int16_t previousAfter;
    };
    const Case cases[] = {
        {"margin, same indentation", 5, 15, 15, true, false, rec("STM", "5", "10") + rec("STM", "10", "20"), 15},
        {"margin, deeper: the segment that reaches it", 5, 15, 5, true, false, rec("STM", "10", "20"), 15},
        {"tabs", 5, 15, 15, false, true, rec("TAB") + rec("TAB"), 15},
        // A margin of 0 or 1 compares the reached column with the indentation itself.
        {"tabs, margin 1", 1, 10, 10, false, true, rec("TAB"), 10},
        {"tabs, margin 2", 2, 10, 10, false, true, rec("TAB") + rec("TAB"), 10},
        {"tabs, margin 0", 0, 15, 15, false, true, rec("TAB") + rec("TAB"), 15},
        // Beyond the right margin: the walk ends at the last entry and nothing is inserted.
        {"margin beyond the right margin", 5, 80, 80, true, false,
         rec("STM", "5", "10") + rec("STM", "10", "20") + rec("STM", "20", "30") + rec("STM", "30", "70"), 80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h("x");
        standardStops(h.st);
        h.st.leftMargin = c.leftMargin;
        h.st.lineIndent = c.lineIndent;
        h.st.previousIndent = c.previousIndent;
        h.st.indentAsMargin = c.margin;
        h.st.indentAsTabs = c.tabs;
        written(h, rec("HNL"));
        EXPECT_EQ(writeIndentation(h.st), ZTKF_OK);
        EXPECT_EQ(h.st.previousIndent, c.previousAfter);
        EXPECT_EQ(tabColumns(h.st), (std::vector<int>{10, 20, 30, 70}));
        EXPECT_EQ(drain(h), "x");
        expectStream(h.output(), rec("HNL") + c.records);
    }
}

TEST(WriteIndentation, NeitherModeGivesTheBlanksBack) {
    Harness h("x");
    standardStops(h.st);
    h.st.lineIndent = 3;
    EXPECT_EQ(writeIndentation(h.st), ZTKF_OK);
    EXPECT_EQ(drain(h), "   x");
    EXPECT_EQ(h.output(), "");
}

TEST(InsertIndentStop, NewNormalStopBehindTheLastHardLineEnd) {
    Harness h("");
    setTabs(h.st, {10, 20, 30, 70}, "NNDN");
    h.st.leftMargin = 5;
    h.st.lineIndent = 20;
    h.st.previousIndent = 20;
    h.st.indentAsMargin = 1;
    const std::string oldTable = ntbRecord({10, 20, 30}, "NNDN", 4);
    written(h, oldTable + "first" + rec("HNL") + "second" + oldTable + "third" + rec("SNL"));
    EXPECT_EQ(writeIndentation(h.st), ZTKF_OK);
    // Column 25 splits the third entry; the old stop keeps its column and its kind.
    EXPECT_EQ(tabColumns(h.st), (std::vector<int>{10, 20, 25, 30, 70}));
    EXPECT_EQ(std::string(h.st.tabKinds.data(), 5), "NNNDN");
    EXPECT_EQ(h.st.tabCount, 5);
    expectStream(h.output(), stream({oldTable, "first", rec("HNL"), ntbRecord({10, 20, 25, 30}, "NNNDN", 5),
                                     "second", "third", rec("SNL"), rec("STM", "5", "10"), rec("STM", "10", "20"),
                                     rec("STM", "20", "25")}));
}

TEST(InsertIndentStop, WithoutAHardLineEndEveryTableIsReplacedInPlace) {
    Harness h("");
    standardStops(h.st);
    h.st.leftMargin = 5;
    h.st.lineIndent = 20;
    const std::string oldTable = ntbRecord({10, 20, 30}, "NNNN", 4);
    const std::string newTable = ntbRecord({10, 20, 25, 30}, "NNNNN", 5);
    written(h, rec("DID", "8") + oldTable + "a" + rec("SNL") + oldTable + "b");
    EXPECT_EQ(insertIndentStop(h.st), ZTKF_OK);
    expectStream(h.output(), stream({rec("DID", "8"), newTable, "a", rec("SNL"), newTable, "b"}));
}

TEST(InsertIndentStop, ABrokenMatchStartsNoNewOne) {
    // Read backwards the tail is RS, "L", RS: the second RS breaks the match and is not taken as
    // the start of another, so the HNL in front of it is never found.
    Harness h("");
    standardStops(h.st);
    h.st.leftMargin = 5;
    h.st.lineIndent = 20;
    const std::string oldTable = ntbRecord({10, 20, 30}, "NNNN", 4);
    const std::string newTable = ntbRecord({10, 20, 25, 30}, "NNNNN", 5);
    written(h, oldTable + rec("HNL") + "L\x1E");
    EXPECT_EQ(insertIndentStop(h.st), ZTKF_OK);
    expectStream(h.output(), stream({newTable, rec("HNL"), "L\x1E"}));
}

TEST(InsertIndentStop, NothingToInsert) {
    struct Case {
        const char *name;
        int16_t leftMargin, lineIndent;
    };
    const Case cases[] = {
        {"the column is a stop", 5, 15},
        {"the column is the right margin", 0, 70},
        {"beyond the right margin", 5, 80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h("");
        standardStops(h.st);
        h.st.leftMargin = c.leftMargin;
        h.st.lineIndent = c.lineIndent;
        written(h, rec("HNL") + "text");
        EXPECT_EQ(insertIndentStop(h.st), ZTKF_OK);
        EXPECT_EQ(tabColumns(h.st), (std::vector<int>{10, 20, 30, 70}));
        expectStream(h.output(), rec("HNL") + "text");
    }
}

TEST(InsertIndentStop, AFullTableTakesNoStop) {
    Harness h("");
    std::vector<int> columns;
    for (int i = 1; i <= 256; ++i) columns.push_back(2 * i);
    setTabs(h.st, columns);
    h.st.leftMargin = 0;
    h.st.lineIndent = 5;
    h.st.previousIndent = 5;
    h.st.indentAsMargin = 1;
    written(h, rec("HNL"));
    EXPECT_EQ(writeIndentation(h.st), ZTKF_OK);
    EXPECT_EQ(h.st.tabCount, 256);
    EXPECT_EQ(tabColumns(h.st), columns);
    // Announced with the stops in force.
    expectStream(h.output(), stream({rec("HNL"), rec("STM", "0", "2"), rec("STM", "2", "4"), rec("STM", "4", "6")}));
}

TEST(InsertIndentStop, NoSpillBlockForTheRewrite) {
    Harness h("");
    standardStops(h.st);
    h.st.leftMargin = 5;
    h.st.lineIndent = 20;
    h.st.indentAsMargin = 1;
    written(h, rec("HNL") + "text");
    std::vector<int16_t> blocks;
    for (int16_t b = spillCreate(h.st, 16); b >= 0; b = spillCreate(h.st, 16)) blocks.push_back(b);
    EXPECT_EQ(writeIndentation(h.st), ZTKF_NO_WORK_BLOCK);
    for (int16_t b : blocks) spillClose(h.st, b);
    // The stop stays inserted; the output is not touched.
    EXPECT_EQ(tabColumns(h.st), (std::vector<int>{10, 20, 25, 30, 70}));
    expectStream(h.output(), rec("HNL") + "text");
}

TEST(InsertIndentStop, RewritesAParagraphOfAnyLength) {
    // Far more than the spill block holds itself: its chunks go to the spill memory, to a file,
    // or to both, and come back.
    std::string paragraph;
    for (int i = 0; i < 6000; ++i) paragraph += static_cast<char>('a' + i % 26);
    for (const std::size_t spillMemory : {std::size_t{0}, std::size_t{2048}, DEFAULT_SPILL_MEMORY}) {
        SCOPED_TRACE("spill memory " + std::to_string(spillMemory));
        Harness h("");
        h.st.hooks.spillMemory = spillMemory;
        standardStops(h.st);
        h.st.leftMargin = 5;
        h.st.lineIndent = 20;
        const std::string oldTable = ntbRecord({10, 20, 30}, "NNNN", 4);
        written(h, "start" + rec("HNL") + paragraph + oldTable + paragraph);
        EXPECT_EQ(insertIndentStop(h.st), ZTKF_OK);
        expectStream(h.output(), stream({"start", rec("HNL"), ntbRecord({10, 20, 25, 30}, "NNNNN", 5), paragraph, paragraph}));
        EXPECT_EQ(h.dir().entries(), (std::vector<std::string>{"input", "output"}));
    }
}

// A paragraph that stands in the current buffer is rewritten from a copy of it or in place; one
// that reaches into a buffer written out before goes through the spill block, as every rewrite
// does on the reference paths. All give the same stream, whatever stands around the line ends
// and tables (broken and partial matches, stray ESCs and RSs, at any place of a vector).
RC_GTEST_PROP(InsertIndentStop, WhereTheParagraphStandsChangesNoRewrite, ()) {
    const std::string oldTable = ntbRecord({10, 20, 30}, "NNNN", 4);
    const std::string pieces[] = {"text of a line ", oldTable, rec("SNL"), rec("BBT"), "\x1B", "\x1E", "L", "N\x1E",
                                  rec("HNL"), "H", "HN", "\x1E\x1E", "\x1B\x1DNTB", "p"};
    const auto tailOf = [&pieces] {
        std::string tail;
        for (const int k : *rc::gen::container<std::vector<int>>(rc::gen::inRange(0, 14))) tail += pieces[k];
        return tail;
    };
    // A second line after the first rewrite: its rewrite may look back from where the first left.
    const std::string tail = tailOf(), next = tailOf();
    const bool withLineEnd = *rc::gen::arbitrary<bool>();
    const std::string before = std::string(*rc::gen::inRange(0, 600), 'p') + oldTable + (withLineEnd ? rec("HNL") : "");
    const auto rewritten = [&](uint16_t bufferSize, bool referencePaths) {
        Harness h("", FAMILY_WRD, 0, bufferSize);
        h.st.hooks.referencePaths = referencePaths;
        standardStops(h.st);
        h.st.leftMargin = 5;
        h.st.lineIndent = 20;
        written(h, before + tail);
        RC_ASSERT(insertIndentStop(h.st) == ZTKF_OK);
        written(h, next);
        h.st.lineIndent = 22;
        RC_ASSERT(insertIndentStop(h.st) == ZTKF_OK);
        return h.output();
    };
    const std::string reference = rewritten(8192, true);
    RC_ASSERT(rewritten(512, false) == reference);
    RC_ASSERT(rewritten(8192, false) == reference);
}

TEST(NextTabSegment, WalksFromTheMarginToTheIndentation) {
    Harness h("");
    standardStops(h.st);
    h.st.leftMargin = 5;
    h.st.lineIndent = 15;
    std::vector<std::pair<int, int>> segments;
    while (nextTabSegment(h.st) == 0) segments.emplace_back(h.st.tabSegmentStart, h.st.tabSegmentEnd);
    EXPECT_EQ(segments, (std::vector<std::pair<int, int>>{{5, 10}, {10, 20}}));
    EXPECT_EQ(h.st.tabWalkColumn, 20);
    EXPECT_EQ(h.st.tabWalkIndex, 2);
    EXPECT_EQ(nextTabSegment(h.st), -1);
}

}  // namespace
}  // namespace ztk::test
