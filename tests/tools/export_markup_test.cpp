// The HTML and RTF exports of small streams, and exports of any bytes at all.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "export/export.h"
#include "export/layout.h"
#include "support/stream_text.h"

namespace {

using ztk::test::rec;
using ztk::test::stream;
using ztkf::Format;

// The text lies between columns 10 and 30, so the layout expected in the tests counts from column
// 10: a margin at 14 comes out as 4 columns, and margins of 15 and 28 as 5 on the left and 2 on
// the right. DID and EOD are put around the pieces here, so a case lists its text and layout
// records alone.
std::string narrow(std::initializer_list<std::string> text) {
    return stream({rec("DID", "8"), rec("RSM", "0", "0", "10", "30"), stream(text), rec("EOD")});
}

// A refused export records a failure but does not end the test, so the comparison that follows
// still runs, on whatever out holds. The warnings are dropped here; checkExports and the two last
// properties look at them.
std::string exported(const std::string &bytes, Format format) {
    std::string out;
    std::vector<std::string> warnings;
    EXPECT_TRUE(ztkf::exportStream(bytes, format, {}, out, warnings));
    return out;
}

// The lines of out that start with prefix, each with its '\n'.
std::string linesStartingWith(const std::string &out, const std::string &prefix) {
    std::istringstream in(out);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) kept += line + "\n";
    return kept;
}

// Without from the result is empty; without to it is the whole rest of out, so a missing end mark
// shows up in the comparison. The search for to starts behind from, so an earlier one does not
// count.
std::string between(const std::string &out, const std::string &from, const std::string &to) {
    const std::size_t start = out.find(from);
    if (start == std::string::npos) return "";
    const std::size_t end = out.find(to, start + from.size());
    return out.substr(start + from.size(), end == std::string::npos ? std::string::npos : end - start - from.size());
}

// Stops at 14 and, decimal, 20 (an NTB record of 20 set bytes, 12 fillers and 20 pairs).
std::string stopsAt14And20() {
    // The set bytes number their columns from the highest bit: 0x02 in byte 1 is 8 + 6 = 14, and
    // 0x08 in byte 2 is 16 + 4 = 20. The pairs start at 32 because 20 set bytes and 12 fillers
    // stand before them. From the left margin at 10 the stops are 4 and 10 columns away.
    std::vector<std::string> params(52, "00");
    params[1] = "02";  // column 14
    params[2] = "08";  // column 20
    params[32] = "03";  // the second stop is decimal
    std::string out = "\x1B\x1DNTB";
    for (const std::string &p : params) out += p + '\x1F';
    return out + '\x1E';
}

struct MarkupCase {
    const char *name;
    std::string stream;
    std::string lines;  // the paragraph lines of the export
};

TEST(HtmlExport, WritesParagraphsWithTheirLayout) {
    // With no stops set, a tab step is 5 columns, so two of them open a paragraph 10ch in. With
    // stops at 4 and 10, a step after "ab" goes from 2 to 4 and leaves two blanks. The 6 blanks
    // before 12.5 bring the text to column 8, and two digits later the point stands on the decimal
    // stop at 10.
    const std::vector<MarkupCase> cases = {
        {"alignments as classes",
         narrow({rec("CTX", "0", "10", "1"), "t", rec("ECT"), rec("HNL"), rec("AFR", "10", "30", "1"), "r", rec("HNL"),
                 rec("BRJ"), "j", rec("HNL")}),
         "<p class=\"centre\">t</p>\n<p class=\"right\">r</p>\n<p class=\"justify\">j</p>\n"},
        {"attributes as tags",
         narrow({rec("BBT"), "b", rec("EBT"), rec("ITO"), "i", rec("ITF"), rec("BUL"), "u", rec("EUL"), rec("SPS"), "2",
                 rec("EPS"), rec("SBS"), "x", rec("EBS"), rec("BUL"), rec("BBT"), "bu", rec("EUL"), rec("EBT"), rec("HNL")}),
         "<p class=\"left\"><b>b</b><i>i</i><u>u</u><sup>2</sup><sub>x</sub><b><u>bu</u></b></p>\n"},
        {"markup characters escaped", narrow({"<a & \"b\">", rec("HNL")}),
         "<p class=\"left\">&lt;a &amp; &quot;b&quot;&gt;</p>\n"},
        {"soft line ends joined, an empty paragraph kept", narrow({"a", rec("SNL"), "b", rec("HNL"), rec("HNL")}),
         "<p class=\"left\">a b</p>\n<p class=\"left\"><br></p>\n"},
        {"a temporary margin in ch", narrow({rec("STM", "10", "14"), "x", rec("HNL")}),
         "<p class=\"left\" style=\"margin-left: 4ch;\">x</p>\n"},
        {"margins of a later RSM in ch", narrow({rec("RSM", "10", "30", "15", "28"), "x", rec("HNL")}),
         "<p class=\"left\" style=\"margin-left: 5ch; margin-right: 2ch;\">x</p>\n"},
        {"tab steps that open a paragraph as its text-indent", narrow({rec("TAB"), rec("TAB"), "x", rec("HNL")}),
         "<p class=\"left\" style=\"text-indent: 10ch;\">x</p>\n"},
        {"a tab step inside a line as blanks", narrow({stopsAt14And20(), "ab", rec("TAB"), "c", rec("HNL")}),
         "<p class=\"left\">ab<span class=\"tab\">  </span>c</p>\n"},
        {"the blanks before a decimal-aligned number", narrow({stopsAt14And20(), "ab      ", rec("DTB"), "12.5", rec("HNL")}),
         "<p class=\"left\">ab<span class=\"tab decimal\">      </span>12.5</p>\n"},
        {"double spacing", narrow({rec("RSP", "2", "4"), "x", rec("HNL")}),
         "<p class=\"left\" style=\"line-height: 2.5\">x</p>\n"},
        {"retained text and commands visible, commands also as comments",
         narrow({"2", rec("ITR", "*3*"), "4", rec("IGR", "a--b"), rec("SNL"), rec("PCD", "27", "15"), rec("HNL")}),
         "<p class=\"left\">2<span class=\"retained\">*3*</span>4<!-- IGR a- -b --><span class=\"command\">"
         "[graph: a--b]</span> <!-- PCD 27 15 --><span class=\"command\">[printer codes: 27 15]</span>"
         "</p>\n"},
        {"an extended character and a no-break space", narrow({rec("UCS", "81"), rec("NBR"), "x", rec("HNL")}),
         "<p class=\"left\">\u00FC\u00A0x</p>\n"},
    };
    for (const MarkupCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linesStartingWith(exported(c.stream, Format::Html), "<p"), c.lines);
    }
}

// The title comes from the body: Head stands in a running block and is passed over for Body. Empty
// paragraphs, the tab and outer blanks are dropped, inner runs of blanks become one, and a soft
// line end closes the title. A stream with no text gets Document.
TEST(HtmlExport, TakesTheTitleFromTheFirstLineOfText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {narrow({rec("HNL"), rec("TAB"), "  Spring   <list>  ", rec("SNL"), "more", rec("HNL")}), "Spring &lt;list&gt;"},
        {narrow({rec("HF2", "00", "0", "10", "30", "0", "02"), "Head", rec("HNL"), rec("HFX", "06", "04"), "Body",
                 rec("HNL")}),
         "Body"},
        {narrow({rec("HNL")}), "Document"},
    };
    for (const auto &[bytes, title] : cases) EXPECT_EQ(between(exported(bytes, Format::Html), "<title>", "</title>"), title);
}

// The running blocks stand once in the stream and are written in both sections, where PPN gives 1
// and then 2. The fifth parameter of HF2 and HF1 picks the side: 1 is left and 2 is right. The HNL
// straight after HNP must not add an empty paragraph to the second page.
TEST(HtmlExport, MakesASectionForEachPageWithItsRunningBlocks) {
    const std::string bytes = narrow({
        rec("SFL", "0", "0", "66", "58"), rec("STP", "0", "4"), rec("SBP", "4"),
        rec("HF2", "00", "0", "10", "30", "1", "02"), "Head", rec("HNL"), rec("HFX", "06", "04"),
        rec("HF1", "02", "0", "10", "30", "2", "64"), "Page ", rec("PPN"), rec("HNL"), rec("HFX", "06", "06"),
        "a", rec("HNL"), rec("HNP"), rec("HNL"), "b", rec("HNL"),
    });
    // The widths expected below add up to the sheet: 10 + 20 + 55 = 85 columns, the same as the
    // 12240 twips of paper in the RTF tests at 144 twips a column.
    const std::string html = exported(bytes, Format::Html);
    EXPECT_EQ(between(html, "<body>\n", "</body>"),
              "<section class=\"page\">\n"
              "<header class=\"running\">\n<div class=\"line left\">Head</div>\n</header>\n"
              "<div class=\"text\">\n<p class=\"left\">a</p>\n</div>\n"
              "<footer class=\"running\">\n<div class=\"line right\">Page <span class=\"page-number\">1</span></div>\n</footer>\n"
              "</section>\n"
              "<section class=\"page\">\n"
              "<header class=\"running\">\n<div class=\"line left\">Head</div>\n</header>\n"
              "<div class=\"text\">\n<p class=\"left\">b</p>\n</div>\n"
              "<footer class=\"running\">\n<div class=\"line right\">Page <span class=\"page-number\">2</span></div>\n</footer>\n"
              "</section>\n");
    // The page: 20 columns of text between margins of 10 and 55 columns, 58 lines of 1.25 em
    // between top and bottom margins of 4 lines.
    EXPECT_NE(html.find("width: 20ch; min-height: 72.5em; padding: 5em 55ch 5em 10ch;"), std::string::npos) << html;
    // The rule matches a page that follows another page, so no break stands before the first one.
    EXPECT_NE(html.find(".page + .page { break-before: page; }"), std::string::npos);
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n", 0), 0u);
}

// Lengths are in twips here, 144 to a column and 240 to a line: a margin 4 columns in is 576,
// indents of 5 and 2 columns are 720 and 288, and double spacing is 480. The stops at 4 and 10
// columns become 576 and 1440.
TEST(RtfExport, WritesParagraphsWithTheirLayout) {
    // These control words clear the paragraph and character settings left by the paragraph before,
    // so a paragraph has to state its own layout in full and its expected line can be read on its
    // own.
    const std::string plain = "\\pard\\plain\\f0\\fs24";
    // In the decimal cases the place of the point decides. After "ab" and 6 blanks the digits 12
    // end at column 10, the decimal stop, so the blanks turn into tabs, two of them because the
    // stop at 4 lies between. After 3 blanks the point falls on 7, where there is no stop, and the
    // blanks stay.
    const std::vector<MarkupCase> cases = {
        {"alignments",
         narrow({rec("CTX", "0", "10", "1"), "t", rec("ECT"), rec("HNL"), rec("AFR", "10", "30", "1"), "r", rec("HNL"),
                 rec("BRJ"), "j", rec("HNL"), rec("ERJ"), "l", rec("HNL")}),
         plain + "\\qc t\\par\n" + plain + "\\qr r\\par\n" + plain + "\\qj j\\par\n" + plain + "\\ql l\\par\n"},
        {"attributes as groups",
         narrow({rec("BBT"), "b", rec("EBT"), rec("ITO"), "i", rec("ITF"), rec("BUL"), "u", rec("EUL"), rec("SPS"), "2",
                 rec("EPS"), rec("SBS"), "x", rec("EBS"), rec("BUL"), rec("BBT"), "bu", rec("EUL"), rec("EBT"), rec("HNL")}),
         plain + "\\ql {\\b b}{\\i i}{\\ul u}{\\super 2}{\\sub x}{\\b\\ul bu}\\par\n"},
        {"escapes, characters beyond ASCII, a no-break space",
         narrow({"a\\b{c}", rec("UCS", "81"), rec("NBR"), rec("UCS", "E2"), rec("HNL")}),
         plain + "\\ql a\\\\b\\{c\\}\\u252?\\~\\u915?\\par\n"},
        {"soft line ends joined", narrow({"a", rec("SNL"), "b", rec("HNL")}), plain + "\\ql a b\\par\n"},
        {"a temporary margin and later margins as indents",
         narrow({rec("STM", "10", "14"), "x", rec("HNL"), rec("RSM", "10", "30", "15", "28"), "y", rec("HNL")}),
         plain + "\\ql\\li576 x\\par\n" + plain + "\\ql\\li720\\ri288 y\\par\n"},
        {"tab stops, decimal ones as \\tqdec", narrow({stopsAt14And20(), "x", rec("HNL")}),
         plain + "\\ql\\tx576\\tqdec\\tx1440 x\\par\n"},
        {"a tab step past the last stop gets a stop of its own", narrow({rec("TAB"), rec("TAB"), "x", rec("HNL")}),
         plain + "\\ql\\tx720\\tx1440 \\tab \\tab x\\par\n"},
        {"a decimal-aligned number steps over the stops before its own",
         narrow({stopsAt14And20(), "ab      ", rec("DTB"), "12.5", rec("HNL")}),
         plain + "\\ql\\tx576\\tqdec\\tx1440 ab\\tab \\tab 12.5\\par\n"},
        {"a tab step in front of a decimal-aligned number stays one",
         narrow({stopsAt14And20(), "ab", rec("TAB"), rec("DTB"), "12.5", rec("HNL")}),
         plain + "\\ql\\tx576\\tqdec\\tx1440 ab\\tab 12.5\\par\n"},
        {"a number whose point is on no decimal stop keeps its blanks",
         narrow({stopsAt14And20(), "ab   ", rec("DTB"), "12.5", rec("HNL")}),
         plain + "\\ql\\tx576\\tqdec\\tx1440 ab   12.5\\par\n"},
        {"double spacing", narrow({rec("RSP", "2", "4"), "x", rec("HNL")}), plain + "\\ql\\sl480\\slmult0 x\\par\n"},
        {"a page break before the first paragraph of the next page",
         narrow({"a", rec("HNL"), rec("HNP"), rec("HNL"), "b", rec("HNL")}),
         plain + "\\ql a\\par\n" + plain + "\\ql\\pagebb b\\par\n"},
        {"retained text as typed, commands in a PRIVATE field and visible",
         narrow({"2", rec("ITR", "*3*"), "4", rec("FIC", "part2"), rec("SNL"), rec("HNL")}),
         plain + "\\ql 2*3*4{\\field{\\*\\fldinst { PRIVATE FIC part2 }}{\\fldrslt }}{\\i [join: part2]}\\par\n"},
    };
    for (const MarkupCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linesStartingWith(exported(c.stream, Format::Rtf), "\\pard"), c.lines);
    }
}

TEST(RtfExport, SetsThePageAndItsRunningBlocks) {
    const std::string bytes = stream({
        rec("DID", "8"), rec("RSM", "0", "0", "12", "72"), rec("SFL", "0", "0", "70", "64"), rec("STP", "0", "4"),
        rec("SBP", "2"),
        rec("HF2", "00", "0", "12", "72", "1", "02"), "Head", rec("HNL"), rec("HFX", "06", "04"),
        rec("HF1", "02", "0", "12", "72", "0", "64"), rec("BBT"), "Page ", rec("PPN"), rec("EBT"), rec("HNL"),
        rec("HFX", "06", "06"), "Title", rec("HNL"), rec("EOD"),
    });
    // At 144 twips a column and 240 a line the page works out as follows: left margin 12 x 144 =
    // 1728, right margin (85 - 72) x 144 = 1872, height 70 x 240 = 16800, top 4 x 240 = 960 and
    // bottom 2 x 240 = 480.
    const std::string rtf = exported(bytes, Format::Rtf);
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n", 0), 0u);
    EXPECT_NE(rtf.find("{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 Courier New;}}"), std::string::npos);
    EXPECT_NE(rtf.find("{\\info{\\title Title}}"), std::string::npos);
    // The first margins of the stream are the page's: 12 and 72 columns, 70 lines, 4 and 2.
    EXPECT_NE(rtf.find("\\paperw12240\\paperh16800\\margl1728\\margr1872\\margt960\\margb480\\deftab720"),
              std::string::npos)
        << rtf;
    // The header starts 2 lines below the upper edge of the paper and the footer ends 1 line above
    // the lower one, at 240 twips a line.
    EXPECT_NE(rtf.find("\\sectd\\headery480\\footery240\n"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("{\\header\n\\pard\\plain\\f0\\fs24\\ql Head\\par\n}\n"), std::string::npos) << rtf;
    // The page number is a field and forms a run of its own, so the bold is written in two groups.
    // The 1 in the result part is what a reader shows until it works the field out again.
    EXPECT_NE(rtf.find("{\\footer\n\\pard\\plain\\f0\\fs24\\qc {\\b Page }{\\b {\\field{\\*\\fldinst { PAGE }}"
                       "{\\fldrslt {1}}}}\\par\n}\n"),
              std::string::npos)
        << rtf;
    EXPECT_EQ(rtf.substr(rtf.size() - 2), "}\n");
}

// The text is 90 columns, or 90 x 144 = 12960 twips, more than the usual 12240 of paper. With
// margins of 10 columns on both sides the paper grows to 12960 + 2 x 1440 = 15840. The height is
// 66 lines of 240.
TEST(RtfExport, WidensThePaperForAWideText) {
    const std::string rtf =
        exported(stream({rec("DID", "8"), rec("RSM", "0", "0", "10", "100"), "x", rec("HNL"), rec("EOD")}), Format::Rtf);
    EXPECT_NE(rtf.find("\\paperw15840\\paperh15840\\margl1440\\margr1440"), std::string::npos) << rtf;
}

// --- any bytes at all

bool validUtf8(const std::string &s) {
    std::size_t i = 0;
    while (i < s.size()) {
        // A plain char may be signed; a byte from 0x80 up would then be negative and pass as ASCII
        // in the test below.
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte tells how many bytes follow: 0xC3 has the bits 110 in front and asks for
        // 1. A continuation byte in the lead position, or a value of 0xF8 and above, gives -1.
        const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // The test for -1 has to come first, because the cast would turn it into a huge number
        // that wraps around in the sum. The second test catches a sequence cut off by the end:
        // with 0xC3 as the last of 5 bytes, 4 + 1 >= 5. After it the loop can read its bytes
        // within the string.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Braces outside control symbols open and close groups; the document is one group.
bool balancedGroups(const std::string &rtf) {
    int depth = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        // Stepping over the character behind a backslash leaves escaped braces and escaped
        // backslashes out of the count. Of a control word it skips the first letter, which changes
        // nothing.
        if (rtf[i] == '\\') {
            ++i;
        } else if (rtf[i] == '{') {
            ++depth;
        } else if (rtf[i] == '}') {
            if (--depth < 0) return false;
            // The outermost group may close at the last character or the one before it, which
            // leaves room for a final line end. In a text of 10 characters a close at index 8
            // passes and one at 7 fails.
            if (depth == 0 && i + 2 < rtf.size()) return false;
        }
    }
    return depth == 0;
}

// What must hold for an export whatever the bytes were. RC_ASSERT ends the current case by an
// exception, so this has to be called from within a property.
void checkExports(const std::string &bytes) {
    for (Format format : ztkf::exportFormats()) {
        std::string out;
        std::vector<std::string> warnings;
        RC_ASSERT(ztkf::exportStream(bytes, format, {}, out, warnings));
        RC_ASSERT(warnings.size() <= 101u);
        // The archive formats are ZIP files; their parts are checked by their own tests.
        if (ztkf::isBinary(format)) {
            RC_ASSERT(out.rfind("PK\x03\x04", 0) == 0);
            continue;
        }
        RC_ASSERT(validUtf8(out));
        if (format == Format::Html) RC_ASSERT(out.size() > 7 && out.substr(out.size() - 8) == "</html>\n");
        if (format == Format::Rtf) RC_ASSERT(balancedGroups(out));
        // Nothing at all, or text that ends in one line end.
        if (format == Format::Markdown)
            RC_ASSERT(out.empty() || (out.back() == '\n' && (out.size() == 1 || out[out.size() - 2] != '\n')));
    }
}

RC_GTEST_PROP(ExportAnyBytes, NeverFail, (const std::string &bytes)) { checkExports(bytes); }

constexpr const char *recordCodes[] = {
    "DID", "EOD", "HNL", "SNL", "SNP", "SOD", "HNP", "ECT", "HEX", "ITR", "IGR", "FIC", "PCD", "ERJ", "BRJ", "BUL",
    "EUL", "BBT", "EBT", "ITO", "ITF", "SPS", "EPS", "SBS", "EBS", "UCS", "NBR", "RSM", "STB", "NTB", "TBT", "SFL",
    "STP", "SBP", "PWV", "PDV", "SPF", "HF2", "HF1", "HFX", "PPN", "STM", "TAB", "RSP", "CTX", "AFR", "DTB", "XYZ"};

// Streams made of the records the reader knows, with parameters of any form, and text.
RC_GTEST_PROP(ExportAnyBytes, RecordsWithAnyParametersNeverFail, ()) {
    // The numbers run past 65535, the short list holds hex bytes, an empty parameter and negative
    // numbers, and the last choice is printable ASCII, which ends at ~ because inRange leaves out
    // its upper bound.
    const auto param = rc::gen::oneOf(
        rc::gen::map(rc::gen::inRange(0, 70000), [](int v) { return std::to_string(v); }),
        rc::gen::element<std::string>("00", "80", "FF", "30", "03", "9D", "81", "", "-1", "-40000", "x"),
        rc::gen::container<std::string>(rc::gen::inRange<char>(0x20, 0x7F)));
    const auto piece = rc::gen::oneOf(
        rc::gen::apply(
            [](int code, const std::vector<std::string> &params) {
                std::string r = std::string("\x1B\x1D") + recordCodes[code];
                for (const std::string &p : params) r += p + '\x1F';
                return r + '\x1E';
            },
            rc::gen::inRange(0, static_cast<int>(std::size(recordCodes))), rc::gen::container<std::vector<std::string>>(param)),
        rc::gen::container<std::string>(rc::gen::arbitrary<char>()), rc::gen::element<std::string>("\x1B", "\x1B\x1D", "\x1E", "\x1F"));
    const std::vector<std::string> pieces = *rc::gen::container<std::vector<std::string>>(piece);
    std::string bytes;
    for (const std::string &p : pieces) bytes += p;
    checkExports(bytes);
}

// Text as documents have it: words of ASCII and of the upper half, runs of blanks, words longer
// than a line, no-break spaces; between them the records that set the layout and break lines.
std::string documentLikeStream() {
    // The weights make two words in three plain lower-case ones, 6 of 9. The bounds are half open,
    // hence 'z' + 1, and the upper half is drawn as int and then cast, since 0x100 does not fit an
    // 8-bit char.
    const auto word = rc::gen::weightedOneOf<std::string>({
        {6, rc::gen::nonEmpty(rc::gen::container<std::string>(rc::gen::inRange<char>('a', 'z' + 1)))},
        {1, rc::gen::map(rc::gen::inRange(1, 90), [](int n) { return std::string(static_cast<std::size_t>(n), 'W'); })},
        {1, rc::gen::nonEmpty(rc::gen::container<std::string>(rc::gen::map(rc::gen::inRange(0x80, 0x100),
                                                                       [](int c) { return static_cast<char>(c); })))},
        {1, rc::gen::element<std::string>("4.50", "129.00", "-", "*", "\x01", "a\x7F", "\x1F~")},
    });
    // Words and blanks take 18 of the 22 parts, so layout records come in now and then. The left
    // margin of RSM is a ninth of the right one, as in 8 and 75, and so does not pass it; a small
    // value such as 5 gives 0 and 5, a very narrow text.
    const auto piece = rc::gen::weightedOneOf<std::string>({
        {12, word},
        {6, rc::gen::map(rc::gen::inRange(1, 6), [](int n) { return std::string(static_cast<std::size_t>(n), ' '); })},
        {2, rc::gen::element(rec("SNL"), rec("HNL"), rec("TAB"), rec("DTB"), rec("NBR"))},
        {1, rc::gen::element(rec("CTX", "0", "27", "25"), rec("AFR", "0", "60"), rec("BRJ"), rec("ERJ"), rec("BBT"),
                             rec("EBT"), rec("SNP"), rec("HNP"), rec("STM", "10", "15"), rec("RSP", "0", "4"))},
        {1, rc::gen::map(rc::gen::inRange(0, 90),
                         [](int right) { return rec("RSM", "0", "0", std::to_string(right / 9), std::to_string(right)); })},
    });
    std::string bytes = rec("DID", "8") + rec("HF2", "00", "0", "10", "75", "0", "02") + "Page " + rec("PPN") +
                        rec("HNL") + rec("HFX", "06", "04");
    for (const std::string &p : *rc::gen::container<std::vector<std::string>>(piece)) bytes += p;
    return bytes + rec("EOD");
}

// The exports' fast paths (whole records in the parser, text needing no decoding, layout in
// bytes for ASCII, lines found by jumps) against their byte-at-a-time references.
RC_GTEST_PROP(ExportFastPaths, WriteWhatTheReferencePathsWrite, ()) {
    // Four cases in five are document-like and the fifth is an arbitrary string. gen::exec runs
    // the function above as a generator, with the draws made inside it.
    const std::string bytes = *rc::gen::weightedOneOf<std::string>(
        {{4, rc::gen::exec(documentLikeStream)}, {1, rc::gen::arbitrary<std::string>()}});
    for (Format format : ztkf::exportFormats()) {
        std::string fast, reference;
        std::vector<std::string> fastWarnings, referenceWarnings;
        // Made anew for each format, so the switch to the reference paths below does not carry
        // over to the fast run of the next format.
        ztkf::ExportOptions options;
        RC_ASSERT(ztkf::exportStream(bytes, format, options, fast, fastWarnings));
        options.referencePaths = true;
        RC_ASSERT(ztkf::exportStream(bytes, format, options, reference, referenceWarnings));
        RC_ASSERT(fast == reference);
        RC_ASSERT(fastWarnings == referenceWarnings);
    }
}

// Reflowing keeps every word, in order, and no line is longer than the width; a longer word is
// cut at the width.
RC_GTEST_PROP(TextReflow, KeepsTheWordsWithinTheWidth, ()) {
    const int width = *rc::gen::inRange(ztkf::MIN_WIDTH, 80);
    const auto word = rc::gen::nonEmpty(rc::gen::container<std::string>(rc::gen::inRange<char>('a', 'z' + 1)));
    const auto words = *rc::gen::nonEmpty(rc::gen::container<std::vector<std::string>>(word));
    // One end for each word: 0 is a blank, 1 a soft line end, 2 a hard one. The container is given
    // words.size(), so ends[k] exists for every word.
    const auto ends = *rc::gen::container<std::vector<int>>(words.size(), rc::gen::inRange(0, 3));
    std::string bytes = rec("DID", "8") + rec("RSM", "0", "0", "10", std::to_string(10 + width));
    for (std::size_t k = 0; k < words.size(); ++k) {
        bytes += words[k];
        bytes += ends[k] == 0 ? std::string(" ") : ends[k] == 1 ? rec("SNL") : rec("HNL");
    }
    bytes += rec("EOD");
    std::string text;
    std::vector<std::string> warnings;
    RC_ASSERT(ztkf::exportStream(bytes, Format::Text, {}, text, warnings));
    RC_ASSERT(warnings.empty());
    std::istringstream lines(text);
    std::string line, joined;
    while (std::getline(lines, line)) {
        RC_ASSERT(line.size() <= static_cast<std::size_t>(width));
        // The blank keeps the last word of a line apart from the first of the next. Empty lines
        // add nothing, as the reading by >> below passes over runs of blanks.
        joined += line + " ";
    }
    std::istringstream in(joined);
    std::vector<std::string> found;
    for (std::string w; in >> w;) found.push_back(w);
    std::vector<std::string> expected;
    for (const std::string &w : words) {
        // A long word is expected to start on a line of its own and be cut from its first letter:
        // 25 letters at a width of 10 give 10, 10 and 5. The words are ASCII letters, so bytes and
        // columns agree.
        for (std::size_t at = 0; at < w.size(); at += static_cast<std::size_t>(width))
            expected.push_back(w.substr(at, static_cast<std::size_t>(width)));
    }
    RC_ASSERT(found == expected);
}

}  // namespace
