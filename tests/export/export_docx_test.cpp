// The DOCX export: its package read back by Python, its paragraphs, its failures, and its pages in a word processor.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "export/export.h"
#include "support/convert.h"
#include "support/stream_text.h"
#include "support/temp_dir.h"
#include "export/reader_programs.h"
#include "export/export_letter.h"
#include "tools/host_process.h"

namespace {

using ztk::test::programOnPath;
using ztk::test::runCapturing;
using ztk::test::shellQuoted;

using ztk::test::rec;
using ztk::test::stream;
using ztkf::Format;

// Exports a whole stream with default options. The check is an EXPECT, since an ASSERT cannot
// stand in a function that returns a value, so after a failure the caller goes on with whatever
// out holds. The warnings are dropped.
std::string docx(const std::string &bytes) {
    std::string out;
    std::vector<std::string> warnings;
    EXPECT_TRUE(ztkf::exportStream(bytes, Format::Docx, {}, out, warnings));
    return out;
}

std::string sampleStream(const std::string &name) {
    return ztk::test::convert(ztk::test::readFileBytes(std::string(ZTK_SOURCE_DIR) + "/samples/" + name)).output;
}

// Puts text between margins at columns 10 and 30. Positions in the expected XML count from the
// left margin in twentieths of a point, 144 a column: column 15 is (15 - 10) * 144 = 720, and a
// right margin moved to 28 is (30 - 28) * 144 = 288.
std::string narrow(std::initializer_list<std::string> text) {
    return stream({rec("DID", "8"), rec("RSM", "0", "0", "10", "30"), stream(text), rec("EOD")});
}

bool haveProgram(const char *name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The lines of text that start with prefix, each with its '\n'.
std::string linesStartingWith(const std::string &text, const std::string &prefix) {
    std::istringstream in(text);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) kept += line + "\n";
    return kept;
}

// The body with each paragraph's reference to a style of tab stops replaced by the stops the
// style holds, as a reader applies them.
std::string withStyleStops(std::string body, const std::string &styles) {
    const std::string open = "<w:pStyle w:val=\"";
    // Each round replaces one reference and goes on behind the inserted text, so that text is not
    // searched again and the loop comes to an end.
    for (std::size_t at = body.find(open); at != std::string::npos; at = body.find(open, at)) {
        const std::size_t end = body.find("\"/>", at);
        const std::string id = body.substr(at + open.size(), end - at - open.size());
        const std::size_t style = styles.find("w:styleId=\"" + id + "\"");
        // 7 is the length of the opening w:pPr tag. For an id without a style this value means
        // nothing, and the next line does not use it: a text such as "undeclared Tabs3" goes into
        // the body instead and makes the comparison fail there.
        const std::size_t from = styles.find("<w:pPr>", style) + 7;
        const std::string stops = style == std::string::npos ? "undeclared " + id
                                                             : styles.substr(from, styles.find("</w:pPr>", from) - from);
        body.replace(at, end + 3 - at, stops);
        at += stops.size();
    }
    return body;
}

// --- the package, read by Python's zipfile and its XML parser

// Prints the entries in order, one "name" a line, then "problem: ..." for each fault: a bad CRC,
// a part that does not parse, a part without a content type or a content type without a part,
// a relationship whose target is missing, a reference of the body to no relationship.
constexpr const char *packageChecker = R"(
import posixpath, sys, zipfile, xml.dom.minidom
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
problems = []
if z.testzip() is not None: problems.append('a bad CRC')
parsed = {}
for name in names:
    print(name)
    try: parsed[name] = xml.dom.minidom.parseString(z.read(name))
    except Exception as e: problems.append('%s does not parse: %s' % (name, e))
types = parsed.get('[Content_Types].xml')
if types is None: problems.append('no content types')
else:
    defaults = {e.getAttribute('Extension').lower() for e in types.getElementsByTagName('Default')}
    overrides = {e.getAttribute('PartName') for e in types.getElementsByTagName('Override')}
    for name in names:
        if name != '[Content_Types].xml' and '/' + name not in overrides and name.rsplit('.', 1)[-1].lower() not in defaults:
            problems.append('no content type for ' + name)
    for part in overrides:
        if part[1:] not in names: problems.append('a content type for the missing ' + part)
ids = {}
for name in names:
    if not name.endswith('.rels') or name not in parsed: continue
    source = posixpath.dirname(posixpath.dirname(name))
    for r in parsed[name].getElementsByTagName('Relationship'):
        target = posixpath.normpath(posixpath.join(source, r.getAttribute('Target')))
        if target not in names: problems.append('%s points to the missing %s' % (name, target))
        ids.setdefault(name, set()).add(r.getAttribute('Id'))
body = parsed.get('word/document.xml')
if body is not None:
    for tag in ('w:headerReference', 'w:footerReference'):
        for e in body.getElementsByTagName(tag):
            if e.getAttribute('r:id') not in ids.get('word/_rels/document.xml.rels', set()):
                problems.append(tag + ' to no relationship')
for p in problems: print('problem: ' + p)
)";

// Reads packages back with Python. gtest builds a new fixture for each test, so each has its own
// directory with the checker in it; check and part then write the package there under a fixed
// name, over that of the call before.
class DocxPackage : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests can rely on Python
        // being there.
        if (!haveProgram("python3")) GTEST_SKIP() << "python3 is not installed: the packages are not read back";
        dir_.write("check.py", packageChecker);
    }

    // The checker's lines for the package.
    std::string check(const std::string &package) {
        dir_.write("out.docx", package);
        return runCapturing("python3 " + shellQuoted(dir_.file("check.py")) + " " + shellQuoted(dir_.file("out.docx")));
    }

    // One part of the package, as Python reads it.
    std::string part(const std::string &package, const std::string &name) {
        // The part goes out through stdout.buffer as raw bytes, with no decoding or change of line
        // ends. For a name the package lacks, read raises before a byte is written. The program
        // stands in single quotes for the shell, so it can hold none itself.
        dir_.write("part.docx", package);
        return runCapturing("python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' " +
                            shellQuoted(dir_.file("part.docx")) + " " + shellQuoted(name));
    }

    ztk::test::TempDir dir_;
};

// The checker prints names in the package's order, and problems after them, so one comparison with
// such a list tests the set of parts, their order and the absence of problems.
const std::string withBothBlocks =
    "[Content_Types].xml\n_rels/.rels\nword/document.xml\nword/header1.xml\nword/footer1.xml\nword/styles.xml\n"
    "word/settings.xml\nword/_rels/document.xml.rels\ndocProps/core.xml\ndocProps/app.xml\n";

TEST_F(DocxPackage, HoldsItsPartsEachWithAContentType) {
    const std::string both = withBothBlocks;
    const std::string footerOnly =
        "[Content_Types].xml\n_rels/.rels\nword/document.xml\nword/footer1.xml\nword/styles.xml\n"
        "word/settings.xml\nword/_rels/document.xml.rels\ndocProps/core.xml\ndocProps/app.xml\n";
    const std::string none =
        "[Content_Types].xml\n_rels/.rels\nword/document.xml\nword/styles.xml\n"
        "word/settings.xml\nword/_rels/document.xml.rels\ndocProps/core.xml\ndocProps/app.xml\n";
    // The last case opens a running block and ends it without text: it still gets its header part,
    // and no footer part appears. In the case before it the literal is split after \x1D, because
    // the D of DID would otherwise be read as one more hex digit.
    const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> cases = {
        {"the letter sample, a footer only", {sampleStream("letter.wrd"), footerOnly}},
        {"the price list sample", {sampleStream("price-list.wrd"), both}},
        {"the letter of two pages", {exportletter::letterStream(), both}},
        {"a stream with no text", {std::string("\x1B\x1D" "DID8\x1F\x1E", 8), none}},
        {"an empty running block", {narrow({rec("HF2", "00", "0", "10", "30", "0", "02"), rec("HFX", "06", "04"), "x",
                                           rec("HNL")}),
                                    "[Content_Types].xml\n_rels/.rels\nword/document.xml\nword/header1.xml\n"
                                    "word/styles.xml\nword/settings.xml\nword/_rels/document.xml.rels\n"
                                    "docProps/core.xml\ndocProps/app.xml\n"}},
    };
    for (const auto &[name, c] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(check(docx(c.first)), c.second);
    }
}

// A line is 240 high, so the top margin of three lines is 720 and the header at half of it is 360.
// The paper is 12240 / 144 = 85 columns wide, so a right margin at column 75 leaves 10 columns,
// 1440.
TEST_F(DocxPackage, CarriesTheLayoutOfTheLetter) {
    const std::string package = exportletter::letterExport(Format::Docx);
    // The letter's stops are held by styles; with them put back into the paragraphs, the checks
    // below do not depend on the ids the exporter hands out.
    const std::string body = withStyleStops(part(package, "word/document.xml"), part(package, "word/styles.xml"));
    // 15, 40 and the decimal 60, from the page's left margin at 10.
    const std::string stops = "<w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/><w:tab w:val=\"left\" w:pos=\"4320\"/>"
                              "<w:tab w:val=\"decimal\" w:pos=\"7200\"/></w:tabs>";
    EXPECT_NE(body.find("<w:p><w:pPr>" + stops + "<w:jc w:val=\"center\"/></w:pPr><w:r><w:t xml:space=\"preserve\">"
                        "ORDER CONFIRMATION</w:t></w:r></w:p>\n"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("Dear Mr M\u00FCller,"), std::string::npos);
    EXPECT_NE(body.find(stops + "</w:pPr><w:r><w:tab/><w:t xml:space=\"preserve\">Thank you"), std::string::npos);
    EXPECT_NE(body.find("<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">ten days </w:t></w:r>"), std::string::npos);
    EXPECT_NE(body.find("WS-1</w:t><w:tab/><w:t xml:space=\"preserve\">129.00</w:t>"),
              std::string::npos);
    EXPECT_NE(body.find(stops + "<w:ind w:left=\"720\"/></w:pPr><w:r><w:t xml:space=\"preserve\">Please note"),
              std::string::npos);
    EXPECT_NE(body.find("<w:r><w:rPr><w:u w:val=\"single\"/></w:rPr><w:t xml:space=\"preserve\">orders are final "),
              std::string::npos);
    // The page break opens the second page, and only it.
    const std::size_t pageBreak = body.find("<w:pageBreakBefore/>");
    // An ASSERT, since the searches below start from this position; from npos they would find
    // nothing, and the last of them would pass for the wrong reason.
    ASSERT_NE(pageBreak, std::string::npos);
    EXPECT_EQ(body.find("<w:pageBreakBefore/>", pageBreak + 1), std::string::npos);
    EXPECT_NE(body.find("Enclosure: terms of sale", pageBreak), std::string::npos);
    EXPECT_EQ(body.find("Yours sincerely", pageBreak), std::string::npos);
    // Letter paper, margins of 10 and 75 columns and 3 lines, the blocks half way into them.
    EXPECT_NE(body.find("<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId3\"/>"
                        "<w:footerReference w:type=\"default\" r:id=\"rId4\"/><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
                        "<w:pgMar w:top=\"720\" w:right=\"1440\" w:bottom=\"720\" w:left=\"1440\" w:header=\"360\" "
                        "w:footer=\"360\" w:gutter=\"0\"/></w:sectPr>\n</w:body></w:document>\n"),
              std::string::npos)
        << body;
    EXPECT_NE(part(package, "word/header1.xml").find("<w:t xml:space=\"preserve\">ACME Widgets Ltd</w:t>"), std::string::npos);
    // The page number is a field that the reader works out for each page; the 1 inside is only the
    // value stored with it.
    EXPECT_NE(part(package, "word/footer1.xml")
                  .find("<w:jc w:val=\"center\"/></w:pPr><w:r><w:t xml:space=\"preserve\">Page </w:t></w:r>"
                        "<w:fldSimple w:instr=\" PAGE \"><w:r><w:t xml:space=\"preserve\">1</w:t></w:r></w:fldSimple>"),
              std::string::npos);
    EXPECT_NE(part(package, "docProps/core.xml").find("<dc:title>ORDER CONFIRMATION</dc:title>"), std::string::npos);
    const std::string styles = part(package, "word/styles.xml");
    EXPECT_NE(styles.find("<w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\""), std::string::npos);
    // The size is in half points: 24 is 12 points, and Courier New at 12 points sets ten
    // characters to the inch, which agrees with the 144 a column used in the positions.
    EXPECT_NE(styles.find("<w:sz w:val=\"24\"/>"), std::string::npos);
    EXPECT_NE(part(package, "word/settings.xml").find("<w:defaultTabStop w:val=\"720\"/>"), std::string::npos);
}

// An NTB record: 20 set bytes, a bit for each column, 12 fillers and 20 pairs of kinds.
std::string stopsRecord(const std::vector<std::pair<std::size_t, std::string>> &bytes) {
    // Byte i holds columns 8i to 8i + 7, highest bit first: 02 in byte 1 is column 14, 08 in byte
    // 2 is column 20. The kinds start at index 32, one hex digit for each stop in order, so 03
    // there makes the first stop a left one and the second a decimal one. Untouched parameters
    // stay 00, and an index has to be below 52.
    std::vector<std::string> params(52, "00");
    for (const auto &[index, value] : bytes) params[index] = value;
    std::string out = "\x1B\x1DNTB";
    for (const std::string &p : params) out += p + '\x1F';
    return out + '\x1E';
}

// Stops at 14 and, decimal, 20.
std::string stopsAt14And20() { return stopsRecord({{1, "02"}, {2, "08"}, {32, "03"}}); }

TEST_F(DocxPackage, WritesParagraphsWithTheirLayout) {
    const std::string t = "<w:t xml:space=\"preserve\">";
    const std::string stops14And20 =
        "<w:tabs><w:tab w:val=\"left\" w:pos=\"576\"/><w:tab w:val=\"decimal\" w:pos=\"1440\"/></w:tabs>";
    struct Case {
        const char *name;
        std::string stream;
        std::string paragraphs;  // the lines of the body that hold paragraphs
    };
    // Some expected values, worked out. With no stops record, tab steps go to columns 15 and 20,
    // so 720 and 1440 are declared. Before the decimal number, ab and seven blanks fill columns 10
    // to 18, the 2 stands in 19 and its point on the stop at 20; the blanks become two steps, to
    // 14 and to 20. Double spacing is 2 * 240 = 480. In the last case the line end right after HNP
    // gives no empty paragraph.
    const std::vector<Case> cases = {
        {"alignments",
         narrow({rec("CTX", "0", "10", "1"), "t", rec("ECT"), rec("HNL"), rec("AFR", "10", "30", "1"), "r", rec("HNL"),
                 rec("BRJ"), "j", rec("HNL")}),
         "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r>" + t + "t</w:t></w:r></w:p>\n"
         "<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr><w:r>" + t + "r</w:t></w:r></w:p>\n"
         "<w:p><w:pPr><w:jc w:val=\"both\"/></w:pPr><w:r>" + t + "j</w:t></w:r></w:p>\n"},
        {"attributes, raised and lowered",
         narrow({rec("BBT"), "b", rec("EBT"), rec("ITO"), "i", rec("ITF"), rec("BUL"), "u", rec("EUL"), rec("SPS"), "2",
                 rec("EPS"), rec("SBS"), "x", rec("EBS"), rec("BUL"), rec("BBT"), "bu", rec("EUL"), rec("EBT"), rec("HNL")}),
         "<w:p><w:r><w:rPr><w:b/></w:rPr>" + t + "b</w:t></w:r><w:r><w:rPr><w:i/></w:rPr>" + t +
             "i</w:t></w:r><w:r><w:rPr><w:u w:val=\"single\"/></w:rPr>" + t +
             "u</w:t></w:r><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>" + t +
             "2</w:t></w:r><w:r><w:rPr><w:vertAlign w:val=\"subscript\"/></w:rPr>" + t +
             "x</w:t></w:r><w:r><w:rPr><w:b/><w:u w:val=\"single\"/></w:rPr>" + t + "bu</w:t></w:r></w:p>\n"},
        {"markup characters escaped", narrow({"<a & \"b\"> ]]>", rec("HNL")}),
         "<w:p><w:r>" + t + "&lt;a &amp; &quot;b&quot;&gt; ]]&gt;</w:t></w:r></w:p>\n"},
        {"soft line ends joined with a blank, an empty paragraph kept", narrow({"a", rec("SNL"), "b", rec("HNL"), rec("HNL")}),
         "<w:p><w:r>" + t + "a b</w:t></w:r></w:p>\n<w:p></w:p>\n"},
        {"a temporary margin", narrow({rec("STM", "10", "14"), "x", rec("HNL")}),
         "<w:p><w:pPr><w:ind w:left=\"576\"/></w:pPr><w:r>" + t + "x</w:t></w:r></w:p>\n"},
        {"margins of a later RSM", narrow({rec("RSM", "10", "30", "15", "28"), "x", rec("HNL")}),
         "<w:p><w:pPr><w:ind w:left=\"720\" w:right=\"288\"/></w:pPr><w:r>" + t + "x</w:t></w:r></w:p>\n"},
        {"a tab step past the stops to a default stop declared",
         narrow({rec("TAB"), rec("TAB"), "x", rec("HNL")}),
         "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/><w:tab w:val=\"left\" w:pos=\"1440\"/></w:tabs>"
         "</w:pPr><w:r><w:tab/><w:tab/>" + t + "x</w:t></w:r></w:p>\n"},
        {"a tab step to a stop in force", narrow({stopsAt14And20(), "ab", rec("TAB"), "c", rec("HNL")}),
         "<w:p><w:pPr>" + stops14And20 + "</w:pPr><w:r>" + t + "ab</w:t><w:tab/>" + t + "c</w:t></w:r></w:p>\n"},
        {"the blanks before a number on its decimal stop as the steps to it",
         narrow({stopsAt14And20(), "ab       ", rec("DTB"), "2.5", rec("HNL")}),
         "<w:p><w:pPr>" + stops14And20 + "</w:pPr><w:r>" + t + "ab</w:t><w:tab/><w:tab/>" + t +
             "2.5</w:t></w:r></w:p>\n"},
        {"double spacing", narrow({rec("RSP", "2", "4"), "x", rec("HNL")}),
         "<w:p><w:pPr><w:spacing w:line=\"480\" w:lineRule=\"auto\"/></w:pPr><w:r>" + t + "x</w:t></w:r></w:p>\n"},
        {"retained text as typed, placeholders in italics",
         narrow({"2", rec("ITR", "*3*"), "4", rec("IGR", "a&b"), rec("SNL"), rec("PCD", "27", "15"), rec("HNL")}),
         "<w:p><w:r>" + t + "2*3*4</w:t></w:r><w:r><w:rPr><w:i/></w:rPr>" + t + "[graph: a&amp;b]</w:t></w:r><w:r>" + t +
             " </w:t></w:r><w:r><w:rPr><w:i/></w:rPr>" + t + "[printer codes: 27 15]</w:t></w:r></w:p>\n"},
        {"an extended character and a no-break space", narrow({rec("UCS", "81"), rec("NBR"), "x", rec("HNL")}),
         "<w:p><w:r>" + t + "\u00FC\u00A0x</w:t></w:r></w:p>\n"},
        {"a page break before the first paragraph of the next page",
         narrow({"a", rec("HNL"), rec("HNP"), rec("HNL"), "b", rec("HNL")}),
         "<w:p><w:r>" + t + "a</w:t></w:r></w:p>\n<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r>" + t +
             "b</w:t></w:r></w:p>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string package = docx(c.stream);
        // Only lines that open a paragraph are kept, so the section properties and the document's
        // frame stay out of the comparison. This relies on the exporter writing one paragraph to a
        // line.
        EXPECT_EQ(withStyleStops(linesStartingWith(part(package, "word/document.xml"), "<w:p"),
                                 part(package, "word/styles.xml")),
                  c.paragraphs);
    }
}

TEST_F(DocxPackage, DeclaresEachSetOfStopsOnceAsAStyle) {
    // Three paragraphs under the stops 14 and 20, the last with a step past them to the default
    // stop 25, which it declares too.
    const std::string package =
        docx(narrow({stopsAt14And20(), "a", rec("TAB"), "b", rec("HNL"), "c", rec("HNL"), rec("TAB"), rec("TAB"),
                     rec("TAB"), "d", rec("HNL")}));
    // From the margin at 10 the three steps go to 14, 20 and 25. The third stop is not in the
    // record, so that paragraph needs a set of its own, Tabs2, with 25 at (25 - 10) * 144 = 2160.
    // The first two paragraphs share Tabs1, though the second has no tab step.
    EXPECT_EQ(linesStartingWith(part(package, "word/document.xml"), "<w:p"),
              "<w:p><w:pPr><w:pStyle w:val=\"Tabs1\"/></w:pPr><w:r><w:t xml:space=\"preserve\">a</w:t><w:tab/>"
              "<w:t xml:space=\"preserve\">b</w:t></w:r></w:p>\n"
              "<w:p><w:pPr><w:pStyle w:val=\"Tabs1\"/></w:pPr><w:r><w:t xml:space=\"preserve\">c</w:t></w:r></w:p>\n"
              "<w:p><w:pPr><w:pStyle w:val=\"Tabs2\"/></w:pPr><w:r><w:tab/><w:tab/><w:tab/>"
              "<w:t xml:space=\"preserve\">d</w:t></w:r></w:p>\n");
    const std::string styles = part(package, "word/styles.xml");
    // Taken from the first custom style to the end of the part, so a third style or a repeated one
    // would break the comparison.
    const std::string tabs = styles.substr(styles.find("<w:style w:type=\"paragraph\" w:customStyle=\"1\""));
    EXPECT_EQ(tabs,
              "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Tabs1\"><w:name w:val=\"Tabs 1\"/>"
              "<w:basedOn w:val=\"Normal\"/><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"576\"/>"
              "<w:tab w:val=\"decimal\" w:pos=\"1440\"/></w:tabs></w:pPr></w:style>"
              "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Tabs2\"><w:name w:val=\"Tabs 2\"/>"
              "<w:basedOn w:val=\"Normal\"/><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"576\"/>"
              "<w:tab w:val=\"decimal\" w:pos=\"1440\"/><w:tab w:val=\"left\" w:pos=\"2160\"/></w:tabs></w:pPr>"
              "</w:style></w:styles>\n");
}

TEST_F(DocxPackage, PastTheCapOfStylesTheParagraphsDeclareTheirStops) {
    // More paragraphs than the cap, each with stops of its own from column 16 on.
    constexpr int paragraphCount = 10050, overCap = paragraphCount - 10000;
    std::string bytes = rec("DID", "8") + rec("RSM", "0", "0", "10", "30");
    const char *hex = "0123456789ABCDEF";
    // Gives two upper-case hex digits of the low eight bits; the masks cut off the rest, so
    // byte(k) can be given the whole k.
    auto byte = [&](int v) { return std::string{hex[(v >> 4) & 0xF], hex[v & 0xF]}; };
    // Counting from 1 leaves out the set without stops, and different k give different bytes, so
    // no two paragraphs share a style. The low byte of k lies in columns 16 to 23 and the high
    // byte in 24 to 31; 10050 fits in the two.
    for (int k = 1; k <= paragraphCount; ++k)
        bytes += stopsRecord({{2, byte(k)}, {3, byte(k >> 8)}}) + "x" + rec("HNL");
    bytes += rec("EOD");
    std::string out;
    ztkf::ExportReport report;
    {
        // The exporter is declared after the sink it writes to and so is destroyed first; both are
        // gone before out is read below.
        ztkf::StringSink sink(out);
        ztkf::Exporter exporter(Format::Docx, {}, sink, report);
        exporter.feed(bytes);
        ASSERT_TRUE(exporter.finish()) << report.failure;
    }
    EXPECT_FALSE(report.losses.any());
    const std::string body = part(out, "word/document.xml"), styles = part(out, "word/styles.xml");
    auto count = [](const std::string &text, const std::string &what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(styles, "w:styleId=\"Tabs"), 10000u);
    EXPECT_EQ(count(body, "<w:pStyle w:val=\"Tabs"), 10000u);
    // The 50 paragraphs beyond the cap write tabs of their own and the others do not, so each
    // paragraph is counted once, either here or above.
    EXPECT_EQ(count(body, "<w:pPr><w:tabs>"), static_cast<std::size_t>(overCap));
    // The last paragraph's stops, of k = 10050 = 0x2742: 17 and 22, then 26, 29, 30 and 31.
    std::string last = "<w:pPr><w:tabs>";
    for (int pos : {1008, 1728, 2304, 2736, 2880, 3024})
        last += "<w:tab w:val=\"left\" w:pos=\"" + std::to_string(pos) + "\"/>";
    EXPECT_NE(body.find(last + "</w:tabs></w:pPr><w:r><w:t xml:space=\"preserve\">x</w:t></w:r></w:p>\n<w:sectPr>"),
              std::string::npos);
}

// A stream of every record the reader knows, each with parameters that are odd for it, and text
// with the markup characters, the end of a CDATA section, U+FFFD, control bytes and extended
// characters, in the body, a running block and the first line that gives the title.
std::string hostileStream() {
    const char *codes[] = {"DID", "HNL", "SNL", "SNP", "SOD", "HNP", "ECT", "HEX", "ITR", "IGR", "FIC", "PCD",
                           "ERJ", "BRJ", "BUL", "EUL", "BBT", "EBT", "ITO", "ITF", "SPS", "EPS", "SBS", "EBS",
                           "UCS", "NBR", "RSM", "STB", "NTB", "TBT", "SFL", "STP", "SBP", "PWV", "PDV", "SPF",
                           "HF2", "HF1", "HFX", "PPN", "STM", "TAB", "RSP", "CTX", "AFR", "DTB", "XYZ"};
    // Holds the three bytes of U+FFFD next to bytes that are not valid UTF-8 alone, and an escape
    // byte that no \x1D follows, so no record starts inside it.
    const std::string odd = "&<a>]]>\"'\x01\x02\x0B\x1B\x7F\x80\xFF\xEF\xBF\xBD";
    std::string bytes = rec("DID", "8") + rec("HF2", "00", "0", "10", "75", "0", "02") + odd + rec("PPN") + rec("HNL") +
                        rec("HFX", "06", "04") + odd + rec("HNL");
    // No parameters, one of text, a negative and a very large number beside text, and hex with an
    // empty one at the end. Each set goes to each code, whatever that code expects.
    const std::vector<std::vector<std::string>> params = {{}, {odd}, {"0", "-1", "99999", odd}, {"FF", "30", "03", ""}};
    for (const auto &p : params) {
        for (const char *code : codes) {
            std::string r = std::string("\x1B\x1D") + code;
            for (const std::string &v : p) r += v + '\x1F';
            // Text after each record falls into whatever state the record leaves, such as an open
            // alignment or a block that was not closed.
            bytes += r + '\x1E' + odd;
        }
    }
    return bytes + rec("EOD");
}

TEST_F(DocxPackage, StaysWellFormedForAHostileStream) {
    std::string out;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ztkf::exportStream(hostileStream(), Format::Docx, {}, out, warnings));
    const std::string checked = check(out);
    EXPECT_EQ(checked.find("problem"), std::string::npos) << checked;
    const std::string body = part(out, "word/document.xml");
    EXPECT_NE(body.find("&amp;&lt;a&gt;]]&gt;&quot;'"), std::string::npos) << body.substr(0, 2000);
    EXPECT_NE(body.find("\xEF\xBF\xBD"), std::string::npos);
    // XML 1.0 allows only tab, line feed and carriage return below 0x20. The loop lets through the
    // line feed alone, since tab steps are written as elements.
    for (char c = 1; c < 0x20; ++c) {
        if (c == '\n') continue;
        EXPECT_EQ(body.find(c), std::string::npos) << "control byte " << int(c);
    }
}

// --- without a reader: the package as it goes out

// Exports of any records never fail and always end with a ZIP's end record.
RC_GTEST_PROP(DocxExport, AnyRecordsGiveAFinishedPackage, ()) {
    const char *codes[] = {"HNL", "SNL", "HNP", "CTX", "ECT", "BBT", "EBT", "SPS", "SBS", "TAB", "DTB", "RSM",
                           "STM", "NTB", "RSP", "HF2", "HF1", "HFX", "PPN", "IGR", "ITR", "UCS", "AFR", "BRJ"};
    // A piece is either a record of a listed code with a random number of values from -2 to 299,
    // or a string of arbitrary bytes, which can hold broken record starts too. inRange leaves out
    // its upper end, so the code index stays within the array.
    const auto piece = rc::gen::oneOf(
        rc::gen::apply(
            [&](int code, const std::vector<int> &values) {
                std::string r = std::string("\x1B\x1D") + codes[code];
                for (int v : values) r += std::to_string(v) + '\x1F';
                return r + '\x1E';
            },
            rc::gen::inRange(0, static_cast<int>(std::size(codes))),
            rc::gen::container<std::vector<int>>(rc::gen::inRange(-2, 300))),
        rc::gen::container<std::string>(rc::gen::arbitrary<char>()));
    std::string bytes = rec("DID", "8");
    for (const std::string &p : *rc::gen::container<std::vector<std::string>>(piece)) bytes += p;
    std::string out;
    std::vector<std::string> warnings;
    RC_ASSERT(ztkf::exportStream(bytes, Format::Docx, {}, out, warnings));
    // A ZIP file with entries starts with the signature of a local file header. The end record has
    // 22 bytes when it carries no comment, so its signature must stand exactly 22 bytes before the
    // end; the size is tested first because compare throws for a position beyond the string.
    RC_ASSERT(out.rfind("PK\x03\x04", 0) == 0u);
    RC_ASSERT(out.size() > 22 && out.compare(out.size() - 22, 4, "PK\x05\x06") == 0);
}

// A long document: paragraphs of every kind, many times over.
std::string longStream(int paragraphs) {
    std::string bytes = rec("DID", "8") + rec("RSM", "0", "0", "10", "75") + rec("HF1", "02", "0", "10", "75", "0", "64") +
                        "Page " + rec("PPN") + rec("HNL") + rec("HFX", "06", "06");
    for (int k = 0; k < paragraphs; ++k) {
        // The same k gives the same text, so two calls with one count build equal streams. k *
        // 7919 fits a 32-bit int up to k = 271181, well above the 40000 in use.
        bytes += "Paragraph " + std::to_string(k) + " with " + rec("BBT") + "bold" + rec("EBT") + " words" + rec("SNL") +
                 "and a tab" + rec("TAB") + "and a number " + std::to_string(k * 7919 % 100003) + rec("HNL");
        if (k % 50 == 49) bytes += rec("HNP");
    }
    return bytes + rec("EOD");
}

// Counts what it is handed, and refuses from the k-th piece on when told to.
class CountingSink final : public ztkf::OutputSink {
public:
    // pieces counts from 1, so the default 0 matches no piece and the sink accepts everything.
    explicit CountingSink(int failAt = 0) : failAt_(failAt) {}
    // The flush has to be in this destructor: once the base class's destructor runs, a virtual
    // call no longer reaches this take, and bytes still held back would not be counted.
    ~CountingSink() override { flush(); }
    std::size_t handed = 0;
    int pieces = 0;

private:
    void take(std::string_view bytes) override {
        if (++pieces == failAt_) {
            fail("the disk is full");
            return;
        }
        handed += bytes.size();
    }
    int failAt_;
};

TEST(DocxExport, WritesTheBodyAsItGoes) {
    const std::string bytes = longStream(40000);
    CountingSink sink;
    ztkf::ExportReport report;
    ztkf::Exporter exporter(Format::Docx, {}, sink, report);
    ASSERT_TRUE(exporter.usable());
    exporter.feed(bytes);
    // Most of the body is out before the document ends: it is not kept back for the end.
    const std::size_t beforeEnd = sink.written();
    EXPECT_TRUE(exporter.finish()) << report.failure;
    // Half is a loose bound: finish may still write the last of the body and the parts after it,
    // while a body held back would leave beforeEnd near zero.
    EXPECT_GT(beforeEnd, sink.written() / 2) << beforeEnd << " of " << sink.written();
    EXPECT_FALSE(report.losses.any());
}

// The first run only counts the pieces; then one run for each number lets that piece fail, from
// the first to the last. This needs the same stream to be cut into the same pieces each time.
TEST(DocxExport, FailsWhenTheOutputFailsAtAnyPiece) {
    const std::string bytes = longStream(20000);
    int pieces = 0;
    {
        CountingSink sink;
        ztkf::ExportReport report;
        ztkf::Exporter exporter(Format::Docx, {}, sink, report);
        exporter.feed(bytes);
        ASSERT_TRUE(exporter.finish()) << report.failure;
        pieces = sink.pieces;
    }
    ASSERT_GT(pieces, 2);
    for (int k = 1; k <= pieces; ++k) {
        SCOPED_TRACE("piece " + std::to_string(k));
        CountingSink sink(k);
        ztkf::ExportReport report;
        ztkf::Exporter exporter(Format::Docx, {}, sink, report);
        exporter.feed(bytes);
        EXPECT_FALSE(exporter.finish());
        EXPECT_NE(report.failure.find("the disk is full"), std::string::npos) << report.failure;
    }
}

// x stands in a raising and a lowering at once, but the vertical alignment of a run has one value.
// The raising is kept, so one Subscript is counted as lost and no Superscript.
TEST(DocxExport, CountsALoweringLostToARaising) {
    const std::string bytes = narrow({rec("SPS"), rec("SBS"), "x", rec("EBS"), rec("EPS"), rec("HNL")});
    std::string out;
    ztkf::ExportReport report;
    {
        ztkf::StringSink sink(out);
        ztkf::Exporter exporter(Format::Docx, {}, sink, report);
        exporter.feed(bytes);
        ASSERT_TRUE(exporter.finish()) << report.failure;
    }
    EXPECT_EQ(report.losses.of(ztkf::Loss::Subscript), 1u);
    EXPECT_EQ(report.losses.of(ztkf::Loss::Superscript), 0u);
}

TEST(DocxExport, TheHostWritesItForItsExtension) {
    ztk::test::TempDir dir;
    dir.write("letter.wrd", ztk::test::readFileBytes(std::string(ZTK_SOURCE_DIR) + "/samples/letter.wrd"));
    // The format comes once from the extension of the output name and once from --to with a name
    // that agrees; both must give the same bytes.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"convert", "-o", "out.docx", "letter.wrd"},
          std::vector<std::string>{"convert", "--to", "docx", "-o", "to.docx", "letter.wrd"}}) {
        const ztk::test::HostResult r = ztk::test::runHost(ztk::test::hostCall(args, dir.path()));
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    // Byte equality with an export made in this process also means that the package holds nothing
    // that varies from run to run, such as the current time.
    const std::string expected = docx(sampleStream("letter.wrd"));
    EXPECT_EQ(dir.read("out.docx"), expected);
    EXPECT_EQ(dir.read("to.docx"), expected);
    EXPECT_EQ(ztk::test::runHost(ztk::test::hostCall({"convert", "--to", "docx", "-o", "x.rtf", "letter.wrd"}, dir.path()))
                  .exitCode,
              2);
}

// --- the pages as a word processor lays them out

// The pages of pdftotext -layout, split at its form feeds.
std::vector<std::string> pagesOf(const std::string &text) {
    std::vector<std::string> pages;
    std::size_t from = 0;
    for (std::size_t ff = text.find('\f'); ff != std::string::npos; ff = text.find('\f', from)) {
        pages.push_back(text.substr(from, ff - from));
        from = ff + 1;
    }
    // pdftotext ends each page with a form feed, so nothing is left after the last one and no
    // empty page is added: "a\fb\f" gives two pages, and "a\fb" does too.
    if (from < text.size()) pages.push_back(text.substr(from));
    return pages;
}

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The line holding what, or "".
std::string lineWith(const std::string &text, const std::string &what) {
    for (const std::string &line : linesOf(text))
        if (line.find(what) != std::string::npos) return line;
    return "";
}

// For a line of blanks or an empty one this is npos; the callers first make sure that their line
// holds text.
std::size_t indentOf(const std::string &line) { return line.find_first_not_of(' '); }

// One conversion serves all the tests here, held in static members: SetUpTestSuite fills the
// directory once, text reads from it and TearDownTestSuite deletes it. When a program is not
// installed dir_ stays null, and that is how SetUp knows to skip each test.
class WordProcessorDocx : public ::testing::Test {
protected:
    // The three documents go through one run of soffice, which takes seconds to start.
    static void SetUpTestSuite() {
        if (programOnPath("soffice").empty() || programOnPath("pdftotext").empty()) return;
        dir_ = new ztk::test::TempDir;
        const std::vector<std::pair<std::string, std::string>> documents = {
            {"letter", sampleStream("letter.wrd")},
            {"price-list", sampleStream("price-list.wrd")},
            {"two-pages", exportletter::letterStream()},
        };
        // The profile of its own keeps soffice apart from an instance that already runs for the
        // user, which would otherwise take over the call. The timeout ends a hang after 180
        // seconds.
        std::string command = "timeout 180 soffice -env:UserInstallation=file://" + dir_->file("profile") +
                              " --headless --convert-to pdf --outdir " + shellQuoted(dir_->file("pdf"));
        for (const auto &[name, bytes] : documents) {
            dir_->write(name + ".docx", docx(bytes));
            command.append(" ").append(shellQuoted(dir_->file(name + ".docx")));
        }
        // The exit status is not looked at; the output is kept, errors included, so that text can
        // show it when a document has no result. Input from /dev/null keeps the program from
        // waiting for an answer.
        problem_ = new std::string(runCapturing(command + " 2>&1 </dev/null"));
        for (const auto &[name, bytes] : documents)
            runCapturing("pdftotext -layout " + shellQuoted(dir_->file("pdf/" + name + ".pdf")) + " " +
                         shellQuoted(dir_->file(name + ".txt")));
    }

    static void TearDownTestSuite() {
        // delete on a null pointer does nothing, which covers the run where the setup returned
        // early.
        delete dir_;
        delete problem_;
        dir_ = nullptr;
        problem_ = nullptr;
    }

    void SetUp() override {
        if (dir_ == nullptr) GTEST_SKIP() << "soffice (LibreOffice) or pdftotext (poppler-utils) is not installed";
    }

    // The text of the PDF that soffice made of the document.
    static std::string text(const std::string &name) {
        const std::string path = dir_->file(name + ".txt");
        // ADD_FAILURE and a return of "" stand in for ASSERT, which only a void function can use.
        // The caller's searches then fail too, with the output of soffice already printed.
        if (!std::filesystem::exists(path)) {
            ADD_FAILURE() << name << " was not converted: " << *problem_;
            return "";
        }
        return dir_->read(name + ".txt");
    }

    static ztk::test::TempDir *dir_;
    static std::string *problem_;
};

ztk::test::TempDir *WordProcessorDocx::dir_ = nullptr;
std::string *WordProcessorDocx::problem_ = nullptr;

TEST_F(WordProcessorDocx, ShowsTheTextOfTheSamples) {
    const std::string letter = text("letter"), prices = text("price-list");
    for (const char *words : {"ACME WIDGETS LTD", "Dear Mr Smith,", "Thank you for your letter of 3 March",
                              "all prices now include delivery", "Yours sincerely,", "Enclosure: spring price list"})
        EXPECT_NE(letter.find(words), std::string::npos) << words << " in\n" << letter;
    for (const char *words : {"SPRING PRICE LIST", "Garden widget, small", "SP-10", "sent", "ACME Widgets Ltd"})
        EXPECT_NE(prices.find(words), std::string::npos) << words << " in\n" << prices;
}

TEST_F(WordProcessorDocx, CentresTheHeadings) {
    // The third entry is a line that starts at the left margin; it gives the column from which the
    // centring is measured, because pdftotext may indent the whole page.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"letter", "ACME WIDGETS LTD", "Mr J. Smith"},
        {"price-list", "SPRING PRICE LIST", "Garden widget, small"},
        {"two-pages", "ORDER CONFIRMATION", "Yours sincerely,"},
    };
    for (const auto &[name, heading, leftLine] : cases) {
        SCOPED_TRACE(name);
        const std::string page = text(name);
        const std::string line = lineWith(page, heading), left = lineWith(page, leftLine);
        ASSERT_FALSE(line.empty()) << page;
        ASSERT_FALSE(left.empty()) << page;
        // The text is 65 columns wide: the heading's middle stands in the middle of it.
        const double middle = static_cast<double>(indentOf(line)) + heading.size() / 2.0;
        EXPECT_NEAR(middle, static_cast<double>(indentOf(left)) + 32.5, 2.0) << line;
    }
}

TEST_F(WordProcessorDocx, AlignsThePricesOnTheirPoints) {
    const std::string page = text("price-list");
    std::vector<std::size_t> points;
    // The blank in front keeps a price from matching inside a longer number, such as 4.50 in
    // 14.50, and the search for the point starts at the price, so points earlier in the line do
    // not count.
    for (const char *price : {"4.50", "12.95", "129.00", "0.75"}) {
        const std::string line = lineWith(page, std::string(" ") + price);
        ASSERT_FALSE(line.empty()) << price << " in\n" << page;
        points.push_back(line.find('.', line.find(std::string(" ") + price)));
    }
    for (std::size_t k = 1; k < points.size(); ++k) EXPECT_EQ(points[k], points[0]) << page;
}

TEST_F(WordProcessorDocx, NumbersThePagesInTheirRunningBlocks) {
    struct Case {
        const char *name;
        std::size_t pages;
        const char *header;  // "" for none
    };
    for (const Case &c : {Case{"letter", 2, ""}, Case{"two-pages", 2, "ACME Widgets Ltd"}, Case{"price-list", 1, "ACME Widgets Ltd"}}) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> pages = pagesOf(text(c.name));
        ASSERT_EQ(pages.size(), c.pages);
        for (std::size_t k = 0; k < pages.size(); ++k) {
            const std::vector<std::string> lines = linesOf(pages[k]);
            std::string first, last;
            // Blank lines are passed over, since the space between a running block and the text
            // comes out as such lines.
            for (const std::string &line : lines) {
                if (line.find_first_not_of(' ') == std::string::npos) continue;
                if (first.empty()) first = line;
                last = line;
            }
            // The footer is the page's last line, the header its first.
            EXPECT_NE(last.find("Page " + std::to_string(k + 1)), std::string::npos) << pages[k];
            if (*c.header) {
                EXPECT_NE(first.find(c.header), std::string::npos) << pages[k];
            }
        }
    }
    EXPECT_NE(pagesOf(text("two-pages")).back().find("Enclosure: terms of sale"), std::string::npos);
}

}  // namespace
