// The layout summary reads the same fields as the header phase: families, geometry, stops, blocks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "summary/ztk_summary.h"
#include "support/document_builder.h"
#include "support/temp_dir.h"

namespace {

using ztk::summary::LayoutSummary;
using ztk::summary::summariseLayout;
using ztk::test::DocumentBuilder;
using ztk::test::TempDir;

// The summary takes a path, so the bytes go through a real file. The directory object has to live
// until the file has been read.
LayoutSummary summaryOf(const std::string &bytes) {
    TempDir dir;
    dir.write("doc", bytes);
    return summariseLayout(dir.file("doc"));
}

// Puts column and kind into one number, a decimal stop at 16 becoming -16, so that a case can list
// its stops as plain integers. Column 0 has no sign to carry the kind; it is expected once below,
// for a normal stop.
std::vector<int> columns(const LayoutSummary &s) {
    std::vector<int> c;
    for (const ztk::summary::TabStopSummary &t : s.tabStops) c.push_back(t.decimal ? -t.column : t.column);
    return c;
}

TEST(LayoutSummary, FilesThatAreNoDocument) {
    TempDir dir;
    // Nothing was written under this name. A file that cannot be opened and one that is opened but
    // not recognised must stay apart, which is why both flags are checked here and in the loop.
    const LayoutSummary missing = summariseLayout(dir.file("missing"));
    EXPECT_FALSE(missing.opened);
    EXPECT_FALSE(missing.recognised);

    struct Case {
        const char *name;
        std::string bytes;
    };
    const std::string wrd = DocumentBuilder::wrd().build();
    // Each case fails for another reason: no bytes, 1023 bytes where the probe needs 1024, a
    // release that is not known, and a type name in the wrong case, which shows that the name is
    // compared exactly.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"one byte short of the probe", wrd.substr(0, 1023)},
        {"Gerbil release byte 4", DocumentBuilder::gerbil(4).build()},
        {"lower-case type name", DocumentBuilder::wrd().setBytes(0x281, "wrd pc").build()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutSummary s = summaryOf(c.bytes);
        EXPECT_TRUE(s.opened);
        EXPECT_FALSE(s.recognised);
    }
}

TEST(LayoutSummary, FamilyReleaseAndFit) {
    struct Case {
        const char *name;
        DocumentBuilder doc;
        ztk::summary::Family family;
        // A document can be recognised and still not fit; then misfit holds the reason, and
        // otherwise it is empty.
        bool later, fits, unlisted;
        std::string typeName, misfit;
    };
    // The two odd Gerbil numbers have 2 as their low byte and part ways on the full signed value:
    // 258 is 0x0102 and above the limit of 2, while 0x8002 is -32766 and below it. Both are still
    // recognised as the earlier release.
    const std::vector<Case> cases = {
        {"wrd 1", DocumentBuilder::wrd(), ztk::summary::Family::Wrd, false, true, false, "WRD PC", ""},
        {"type 2", DocumentBuilder::type2(), ztk::summary::Family::Wrd, false, true, false, "TYPE 2", ""},
        {"type 3", DocumentBuilder::type3(), ztk::summary::Family::Type3, false, true, false, "TYPE 3", ""},
        {"type 4", DocumentBuilder::type4(), ztk::summary::Family::Type3, true, true, false, "TYPE 4", ""},
        {"gerbil release 2", DocumentBuilder::gerbil(2), ztk::summary::Family::Gerbil, false, true, false, "GERBILDOC ", ""},
        {"gerbil release 3", DocumentBuilder::gerbil(3, true), ztk::summary::Family::Gerbil, true, true, false, "GERBILDOC2", ""},
        {"gerbil release number 258", DocumentBuilder::gerbil().release(258), ztk::summary::Family::Gerbil, false, false, false,
         "GERBILDOC ", "its release number is above 2"},
        // A negative release number passes, whatever its low byte says.
        {"gerbil negative release number", DocumentBuilder::gerbil().release(static_cast<int16_t>(0x8002)),
         ztk::summary::Family::Gerbil, false, true, false, "GERBILDOC ", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutSummary s = summaryOf(c.doc.build());
        // Fatal, because the fields below say nothing about a document that was not recognised.
        ASSERT_TRUE(s.recognised);
        EXPECT_EQ(s.family, c.family);
        EXPECT_EQ(s.laterRelease, c.later);
        EXPECT_EQ(s.headerFits, c.fits);
        EXPECT_EQ(s.misfit, c.misfit);
        EXPECT_EQ(s.unlistedVersion, c.unlisted);
        EXPECT_EQ(s.typeName, c.typeName);
        EXPECT_EQ(s.hasVersionRecords, c.family != ztk::summary::Family::Gerbil && !c.unlisted);
    }
}

TEST(LayoutSummary, PageGeometry) {
    struct Case {
        const char *name;
        DocumentBuilder doc;
        // The expected values are those after the long-page rule, so page and bottom can differ
        // from what the builder was given.
        int left, right, page, top, bottom, lines;
        bool longPage;
    };
    // With a long page the length comes from the second argument of longPage, cut to 32768, and
    // the bottom margin takes the value of the top one: a top of 3 and a bottom of 9 on 500 lines
    // give 3 and 3.
    const std::vector<Case> cases = {
        {"wrd", DocumentBuilder::wrd().margins(10, 75).page(66, 3, 3), 10, 75, 66, 3, 3, 60, false},
        {"gerbil", DocumentBuilder::gerbil().margins(4, 80).page(70, 5, 2), 4, 80, 70, 5, 2, 63, false},
        {"bottom beyond the page", DocumentBuilder::wrd().page(10, 6, 6), 10, 75, 10, 6, 6, -2, false},
        // The long-page flag counts in TYPE3 only.
        {"wrd ignores the long page", DocumentBuilder::wrd().page(66, 3, 4).longPage(1, 500), 10, 75, 66, 3, 4, 59, false},
        {"long page", DocumentBuilder::type3().page(66, 3, 9).longPage(1, 500), 10, 75, 500, 3, 3, 494, true},
        {"long page cut", DocumentBuilder::type3().page(66, 2, 9).longPage(1, 100000), 10, 75, 32768, 2, 2, 32764, true},
        {"long page at the cut", DocumentBuilder::type4().page(66, 2, 9).longPage(1, 32768), 10, 75, 32768, 2, 2, 32764,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutSummary s = summaryOf(c.doc.build());
        EXPECT_EQ(s.leftMargin, c.left);
        EXPECT_EQ(s.rightMargin, c.right);
        EXPECT_EQ(s.pageLength, c.page);
        EXPECT_EQ(s.topMargin, c.top);
        EXPECT_EQ(s.bottomMargin, c.bottom);
        // Page length less both margins: 66 - 3 - 3 = 60, and 32768 - 2 - 2 = 32764 for the cut
        // page. The result is not held at zero, so 10 - 6 - 6 stays -2.
        EXPECT_EQ(s.textLines, c.lines);
        EXPECT_EQ(s.longPage, c.longPage);
    }
}

TEST(LayoutSummary, TabStops) {
    struct Case {
        const char *name;
        DocumentBuilder doc;
        std::vector<int> stops;  // negative: decimal
        bool inText;
    };
    // The same 136 bytes serve both Gerbil layouts. Read directly, a byte that is not zero sets a
    // stop at its own index, here 1 and 9. Packed, a byte covers seven columns from its lowest bit
    // up, starting at index 1: 0x41 has bits 0 and 6 set and gives columns 0 and 6, and bit 0 of
    // byte 9 gives (9 - 1) * 7 = 56.
    std::string line(136, '\0');
    line[9] = 1;     // packed: column 56
    line[1] = 0x41;  // packed: columns 0 and 6
    const std::vector<Case> cases = {
        {"none", DocumentBuilder::wrd(), {}, false},
        {"normal and decimal", DocumentBuilder::wrd().tab(8).tab(16, true).tab(24), {8, -16, 24}, false},
        {"entries at column 0 or left of it set no stop", DocumentBuilder::wrd().tab(0).tab(-3).tab(30, true),
         {-30}, false},
        {"no more entries than the header holds",
         [] {
             DocumentBuilder d = DocumentBuilder::wrd();
             for (int k = 0; k < 78; ++k) d.tab(static_cast<int16_t>(k + 1));
             // The count claims 200 entries where 78 were written, and the stops must end at
             // column 78 instead of running on into the bytes behind the table.
             return d.tabCount(200);
         }(),
         [] {
             std::vector<int> v;
             for (int k = 0; k < 78; ++k) v.push_back(k + 1);
             return v;
         }(),
         false},
        {"type 3 like wrd", DocumentBuilder::type3().tab(12), {12}, false},
        {"type 4 keeps its ruler in the text", DocumentBuilder::type4().tab(12), {}, true},
        {"gerbil direct up to width 133", DocumentBuilder::gerbil().margins(0, 133).gerbilTabLine(line), {1, 9}, false},
        {"gerbil packed from width 134", DocumentBuilder::gerbil().margins(0, 134).gerbilTabLine(line), {0, 6, 56}, false},
        {"gerbil packed reaches far", DocumentBuilder::gerbil().margins(0, 200).gerbilTab(251), {251}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutSummary s = summaryOf(c.doc.build());
        EXPECT_EQ(columns(s), c.stops);
        // For TYPE 4 a stop in the header is passed over, and this flag is what tells its empty
        // list from a document without stops.
        EXPECT_EQ(s.rulerInText, c.inText);
    }
}

TEST(LayoutSummary, RunningBlocks) {
    struct Case {
        const char *name;
        DocumentBuilder doc;
        // A function for each case, as the cases look at different fields and a common table of
        // values would be mostly empty.
        std::function<void(const LayoutSummary &)> check;
    };
    // Several cases set a stored value against what may be taken from it: a length of 200 still
    // gives the 72 characters of the area, the attribute byte 0x83 loses its high bit and gives
    // 0x03, and text behind a CR is dropped. Without a first line the block counts as absent, even
    // if the second has text.
    const std::vector<Case> cases = {
        {"none", DocumentBuilder::wrd(),
         [](const LayoutSummary &s) {
             EXPECT_FALSE(s.blockA.present);
             EXPECT_FALSE(s.blockB.present);
         }},
        {"two lines and a placement", DocumentBuilder::wrd().blockA({"ACME", "Page *1*"}, -1),
         [](const LayoutSummary &s) {
             EXPECT_TRUE(s.blockA.present);
             EXPECT_EQ(s.blockA.lines, (std::vector<std::string>{"ACME", "Page *1*"}));
             EXPECT_EQ(s.blockA.placement, -1);
             // This block has no margins of its own, so it shows those of the document.
             EXPECT_EQ(s.blockA.leftMargin, 10);
             EXPECT_EQ(s.blockA.rightMargin, 75);
         }},
        {"a second line without a first", DocumentBuilder::wrd().blockB({"", "lost"}),
         [](const LayoutSummary &s) { EXPECT_FALSE(s.blockB.present); }},
        {"a line ends at a CR", DocumentBuilder::wrd().blockB({"top\rhidden"}),
         [](const LayoutSummary &s) { EXPECT_EQ(s.blockB.lines, std::vector<std::string>{"top"}); }},
        {"a length beyond the area", DocumentBuilder::wrd().blockA({std::string(72, 'a')}).set8(0x148, 200),
         [](const LayoutSummary &s) { EXPECT_EQ(s.blockA.lines, std::vector<std::string>{std::string(72, 'a')}); }},
        {"TYPE3 attributes without the high bit", DocumentBuilder::type3().blockA({"x"}, 0, 0x83),
         [](const LayoutSummary &s) { EXPECT_EQ(s.blockA.attributes, 0x03); }},
        {"wrd has no block attributes", DocumentBuilder::wrd().blockA({"x"}).set8(0x33C, 0x03),
         [](const LayoutSummary &s) { EXPECT_EQ(s.blockA.attributes, 0); }},
        {"TYPE4 margins of each block", DocumentBuilder::type4().blockA({"a"}).blockB({"b"}).blockMargins(5, 60, 6, 61),
         [](const LayoutSummary &s) {
             // Four different numbers, so that a mix-up of the two blocks or of left and right
             // would show.
             EXPECT_EQ(s.blockA.leftMargin, 5);
             EXPECT_EQ(s.blockA.rightMargin, 60);
             EXPECT_EQ(s.blockB.leftMargin, 6);
             EXPECT_EQ(s.blockB.rightMargin, 61);
         }},
        {"gerbil alignment and style", DocumentBuilder::gerbil().gerbilBlockA({"Memo"}, 'R', "BU").gerbilBlockB({"p"}, 'L', "B "),
         [](const LayoutSummary &s) {
             EXPECT_EQ(s.blockA.lines, std::vector<std::string>{"Memo"});
             EXPECT_EQ(s.blockA.alignment, 'R');
             EXPECT_EQ(s.blockA.style, "BU");
             EXPECT_EQ(s.blockB.alignment, 'L');
             // The style keeps its blank; it is two characters wide even when just one is set.
             EXPECT_EQ(s.blockB.style, "B ");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The check runs while the trace is in scope, so a failure inside it is reported with the
        // name of the case.
        c.check(summaryOf(c.doc.build()));
    }
}

TEST(LayoutSummary, VersionTexts) {
    // The release character 2 is to come out as 2.00, and the negative number shows that the field
    // is read as signed.
    LayoutSummary s = summaryOf(DocumentBuilder::wrd('2').pwv(-12345, 1, 2, "Professional").pdv("draft 3").build());
    EXPECT_EQ(s.versionText, "2.00");
    EXPECT_EQ(s.pwvNumber, -12345);
    EXPECT_EQ(s.pwvText, "Professional");
    EXPECT_EQ(s.pdvText, "draft 3");
    EXPECT_TRUE(s.hasVersionRecords);

    // The new summary replaces the old one whole, so the empty text below belongs to the Gerbil
    // document and is no leftover.
    s = summaryOf(DocumentBuilder::gerbil().build());
    EXPECT_FALSE(s.hasVersionRecords);
    EXPECT_TRUE(s.pwvText.empty());
}

}  // namespace
