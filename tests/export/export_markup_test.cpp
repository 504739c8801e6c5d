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

// The cases below measure from these margins. A column is a tenth of an inch, so text that starts
// at column 14 is 0.4in in from the left one.
std::string narrow(std::initializer_list<std::string> text) {
    return stream({rec("DID", "8"), rec("RSM", "0", "0", "10", "30"), stream(text), rec("EOD")});
}

// Exports with default options. Warnings are collected because the call wants a place for them,
// but they are not compared here. A failed export is reported and its output still returned.
std::string exported(const std::string &bytes, Format format) {
    std::string out;
    std::vector<std::string> warnings;
    EXPECT_TRUE(ztkf::exportStream(bytes, format, {}, out, warnings));
    return out;
}

// The lines of out that start with prefix, each with its '\n'.
std::string linesStartingWith(const std::string &out, const std::string &prefix) {
    // getline takes off the line end and the loop puts it back, so the result can be compared with
    // whole lines, or by size with the text it came from.
    std::istringstream in(out);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) kept += line + "\n";
    return kept;
}

std::string between(const std::string &out, const std::string &from, const std::string &to) {
    // Without from the result is empty; without to it is all that follows from. The search for to
    // starts behind from, so an earlier match of to cannot be taken.
    const std::size_t start = out.find(from);
    if (start == std::string::npos) return "";
    const std::size_t end = out.find(to, start + from.size());
    return out.substr(start + from.size(), end == std::string::npos ? std::string::npos : end - start - from.size());
}

// Stops at 14 and, decimal, 20 (an NTB record of 20 set bytes, 12 fillers and 20 pairs).
std::string stopsAt14And20() {
    // 52 is 20 + 12 + 20, which puts the set bytes at 0 to 19 and the first pair at 32. Each set
    // byte covers eight columns, the highest bit being the first: 02 in byte 1 is 8 + 6 = 14, and
    // 08 in byte 2 is 16 + 4 = 20.
    std::vector<std::string> params(52, "00");
    params[1] = "02";  // column 14
    params[2] = "08";  // column 20
    params[32] = "03";  // the second stop is decimal
    // Spelled out byte by byte because the parameters come from a vector: the opening pair of
    // bytes and the code, each parameter closed by 0x1F, and 0x1E at the end of the record.
    std::string out = "\x1B\x1DNTB";
    for (const std::string &p : params) out += p + '\x1F';
    return out + '\x1E';
}

// The HTML test compares lines with the whole body, the RTF test with those lines of the file that
// start with \pard.
struct MarkupCase {
    const char *name;
    std::string stream;
    std::string lines;  // the paragraph lines of the export
};

// A line of the body as the HTML export opens it: a <div> with the style attribute that
// carries its layout, always ending in the line height of one line of the page.
std::string div(const std::string &attributes, const std::string &style, const std::string &html) {
    // Nothing is put between the parts, so attributes must begin with a blank and style must end
    // with a semicolon, as in the constants below. The order matters too, because the result is
    // compared as text.
    return "<div" + attributes + " style=\"" + style + "line-height:88%\">" + html + "</div>\n";
}
std::string div(const std::string &html) { return div("", "", html); }

const std::string centred = " align=\"center\"", centredStyle = "text-align:center;";

TEST(HtmlExport, WritesParagraphsWithTheirLayout) {
    // Tab steps at the start of a paragraph become its indent: with no stops set, two steps of
    // half an inch make 1in. Inside a line they become hard blanks up to the stop. After "ab" from
    // column 10 the text is at 12, so two blanks lead to 14, and after "d" three do. With a
    // decimal stop at 20, "abcdef" ends at 16 and gets three blanks, so that the 1 is at 19 and
    // the point at 20. Lines with such steps are not joined, as joining would move their columns.
    const std::vector<MarkupCase> cases = {
        {"alignments as align and text-align",
         narrow({rec("CTX", "0", "10", "1"), "t", rec("ECT"), rec("HNL"), rec("AFR", "10", "30", "1"), "r", rec("HNL"),
                 rec("BRJ"), "j", rec("HNL")}),
         div(centred, centredStyle, "t") + div(" align=\"right\"", "text-align:right;", "r") +
             div(" align=\"justify\"", "text-align:justify;", "j")},
        {"a centred line without the blanks around it",
         narrow({rec("CTX", "0", "10", "1"), "   t  ", rec("ECT"), rec("HNL")}), div(centred, centredStyle, "t")},
        {"attributes as tags",
         narrow({rec("BBT"), "b", rec("EBT"), rec("ITO"), "i", rec("ITF"), rec("BUL"), "u", rec("EUL"), rec("SPS"), "2",
                 rec("EPS"), rec("SBS"), "x", rec("EBS"), rec("BUL"), rec("BBT"), "bu", rec("EUL"), rec("EBT"), rec("HNL")}),
         div("<b>b</b><i>i</i><u>u</u><sup>2</sup><sub>x</sub><b><u>bu</u></b>")},
        {"markup characters escaped", narrow({"<a & \"b\">", rec("HNL")}), div("&lt;a &amp; &quot;b&quot;&gt;")},
        {"soft line ends joined, an empty paragraph kept as a blank line",
         narrow({"a", rec("SNL"), "b", rec("HNL"), rec("HNL")}), div("a b") + div("&nbsp;")},
        {"the blank that joins two lines carries what both sides carry",
         narrow({rec("BUL"), "x", rec("SNL"), "y", rec("EUL"), rec("SNL"), "z", rec("HNL")}), div("<u>x y</u> z")},
        {"blanks keep their width: a space never after a space nor opening the line",
         narrow({"  a  b   c", rec("HNL")}), div("&nbsp; a&nbsp; b &nbsp; c")},
        {"a space across a change of attributes", narrow({"a ", rec("BBT"), " b", rec("EBT"), rec("HNL")}),
         div("a <b>&nbsp;b</b>")},
        {"blanks that end a paragraph left out", narrow({"a", rec("SNL"), "b   ", rec("SNL"), "  ", rec("HNL")}),
         div("a b")},
        {"a temporary margin in inches", narrow({rec("STM", "10", "14"), "x", rec("HNL")}),
         div("", "margin-left:0.4in;", "x")},
        {"margins of a later RSM in inches", narrow({rec("RSM", "10", "30", "15", "28"), "x", rec("HNL")}),
         div("", "margin-left:0.5in;margin-right:0.2in;", "x")},
        {"tab steps that open a paragraph as its text-indent",
         narrow({rec("TAB"), rec("TAB"), "x", rec("SNL"), "y", rec("HNL")}), div("", "text-indent:1in;", "x y")},
        {"tab steps inside lines as hard blanks, each line kept",
         narrow({stopsAt14And20(), "ab", rec("TAB"), "c", rec("SNL"), "d", rec("TAB"), "e", rec("HNL")}),
         div("ab&nbsp;&nbsp;c") + div("d&nbsp;&nbsp;&nbsp;e")},
        {"the blanks before a decimal-aligned number kept",
         narrow({stopsAt14And20(), "ab      ", rec("DTB"), "12.5", rec("HNL")}),
         div("ab&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;12.5")},
        {"a tab step to a decimal stop puts the point on it",
         narrow({stopsAt14And20(), "abcdef", rec("TAB"), rec("DTB"), "1.5", rec("HNL")}),
         div("abcdef&nbsp;&nbsp;&nbsp;1.5")},
        {"double spacing", narrow({rec("RSP", "2", "4"), "x", rec("HNL")}),
         "<div class=\"s2\" style=\"line-height:176%\">x</div>\n"},
        {"retained text and commands visible, commands also as comments",
         narrow({"2", rec("ITR", "*3*"), "4", rec("IGR", "a--b"), rec("SNL"), rec("PCD", "27", "15"), rec("HNL")}),
         div("2<span class=\"retained\">*3*</span>4<!-- IGR a- -b --><span class=\"command\">[graph: a--b]</span> "
             "<!-- PCD 27 15 --><span class=\"command\">[printer codes: 27 15]</span>")},
        {"an extended character and a no-break space", narrow({rec("UCS", "81"), rec("NBR"), "x", rec("HNL")}),
         div("\u00FC\u00A0x")},
        {"lines of box drawing, each of one line's height",
         narrow({rec("UCS", "DA"), rec("UCS", "C4"), rec("UCS", "BF"), rec("HNL"), rec("UCS", "C0"), rec("UCS", "C4"),
                 rec("UCS", "D9"), rec("HNL")}),
         div("\u250C\u2500\u2510") + div("\u2514\u2500\u2518")},
    };
    for (const MarkupCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Everything between the body tags is compared, so a stray line or a missing paragraph
        // fails as well as a wrong one.
        EXPECT_EQ(between(exported(c.stream, Format::Html), "<body>\n", "</body>"), c.lines);
    }
}

// Lines join when the line box is the font's height: browsers take the rule that attribute
// selectors pick, word processors skip it and take the inline percentage of the font's height.
TEST(HtmlExport, SetsLinesOfTheFontsHeightInBrowsersAndWordProcessors) {
    // A stream with single spacing is enough, as the style sheet is expected to hold the rule for
    // double spacing, class s2 with twice 12pt, whether or not a paragraph uses it.
    const std::string html = exported(narrow({"x", rec("HNL")}), Format::Html);
    EXPECT_NE(html.find("body { font-family: \"Liberation Mono\", \"Courier New\", monospace; font-size: 12pt;"),
              std::string::npos);
    EXPECT_NE(html.find("div[style], p[style] { line-height: 12pt !important;"), std::string::npos);
    EXPECT_NE(html.find("div.s2[style], p.s2[style] { line-height: 24pt !important; }"), std::string::npos);
    EXPECT_NE(html.find("sup, sub { line-height: 0; }"), std::string::npos);
    // Every line is one that the rule picks.
    const std::string body = between(html, "<body>\n", "</body>");
    // The lines kept are a part of the body, so equal sizes mean that none was left out. The
    // prefix expects style as the first attribute, which holds for a paragraph without alignment
    // or class.
    EXPECT_EQ(linesStartingWith(body, "<div style=\"").size(), body.size());
}

TEST(HtmlExport, TakesTheTitleFromTheFirstLineOfText) {
    // An empty paragraph and a tab step are passed over, runs of blanks are made one, and the
    // title ends at the soft line end, so "more" is not in it. The text of a running block does
    // not count even when it comes first in the stream. A stream without text still gets a title,
    // the word Document.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {narrow({rec("HNL"), rec("TAB"), "  Spring   <list>  ", rec("SNL"), "more", rec("HNL")}), "Spring &lt;list&gt;"},
        {narrow({rec("HF2", "00", "0", "10", "30", "0", "02"), "Head", rec("HNL"), rec("HFX", "06", "04"), "Body",
                 rec("HNL")}),
         "Body"},
        {narrow({rec("HNL")}), "Document"},
    };
    for (const auto &[bytes, title] : cases) EXPECT_EQ(between(exported(bytes, Format::Html), "<title>", "</title>"), title);
}

// A blank that opens retained text or a placeholder keeps its width where a browser would
// collapse an ordinary space: at the start of the line, and after a space.
TEST(HtmlExport, KeepsABlankThatOpensASpan) {
    // Just the opening of the span is compared, together with what stands before it. In the third
    // case the blank follows a letter, so an ordinary space is enough and is expected.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {narrow({rec("ITR", " !")}), "<span class=\"retained\">&nbsp;!"},
        {narrow({"a ", rec("ITR", " !")}), "a <span class=\"retained\">&nbsp;!"},
        {narrow({"a", rec("ITR", " !")}), "a<span class=\"retained\"> !"},
    };
    for (const auto &[bytes, span] : cases) {
        const std::string html = exported(bytes, Format::Html);
        EXPECT_NE(html.find(span), std::string::npos) << html;
    }
}

// The page break sits on whatever comes first on the new page. Here that is the repeated header,
// not the paragraph, and the element is a p with its margins set in place of the usual div.
TEST(HtmlExport, BreaksThePagesAndRepeatsTheRunningBlocksOnEach) {
    // The fifth parameter of HF2 and HF1 sets the side: 1 puts the header on the left and 2 the
    // footer on the right. The HNL straight after HNP ends the old page's line and makes no empty
    // paragraph on the new one, which is why no additional blank line is expected before "b".
    const std::string bytes = narrow({
        rec("SFL", "0", "0", "66", "58"), rec("STP", "0", "4"), rec("SBP", "4"),
        rec("HF2", "00", "0", "10", "30", "1", "02"), "Head", rec("HNL"), rec("HFX", "06", "04"),
        rec("HF1", "02", "0", "10", "30", "2", "64"), "Page ", rec("PPN"), rec("HNL"), rec("HFX", "06", "06"),
        "a", rec("HNL"), rec("HNP"), rec("HNL"), rec("STM", "10", "12"), "b", rec("HNL"),
    });
    // The page rule can be worked out from the records: 66 lines of 12pt are 792pt, four lines are
    // 48pt, and ten columns are 1in. On the right 85 - 30 leaves 55 columns, or 5.5in, written as
    // 5.48in.
    const std::string html = exported(bytes, Format::Html);
    const std::string right = " align=\"right\"", rightStyle = "text-align:right;";
    EXPECT_EQ(between(html, "<body>\n", "</body>"),
              div("Head") + div("&nbsp;") + div("a") + div("&nbsp;") +
                  div(right, rightStyle, "Page <span class=\"page-number\">1</span>") +
                  "<p style=\"page-break-before:always;break-before:page;margin:0 0 0.01pt 0;line-height:88%\">Head</p>\n" +
                  div("&nbsp;") + div("", "margin-left:0.2in;", "b") + div("&nbsp;") +
                  div(right, rightStyle, "Page <span class=\"page-number\">2</span>"));
    // The paper of 85 columns and 66 lines; margins of 4 lines, 55 and 10 columns, the right one
    // a little narrower so that a full line is not wrapped.
    EXPECT_NE(html.find("@page { size: 8.5in 792pt; margin: 48pt 5.48in 48pt 1in; }"), std::string::npos) << html;
    // rfind with position 0 can match only at the very start, so this checks that the output opens
    // with these lines.
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n", 0), 0u);
}

// With no header to carry it, the break goes on the paragraph itself, which must keep its own
// alignment beside it.
TEST(HtmlExport, BreaksBeforeTheFirstParagraphOfAPageWithoutRunningBlocks) {
    const std::string html =
        exported(narrow({"a", rec("HNL"), rec("HNP"), rec("HNL"), rec("CTX", "0", "10", "1"), "b", rec("ECT"), rec("HNL")}),
                 Format::Html);
    EXPECT_EQ(between(html, "<body>\n", "</body>"),
              div("a") + "<p align=\"center\" style=\"page-break-before:always;break-before:page;margin:0 0 0.01pt 0;"
                         "text-align:center;line-height:88%\">b</p>\n");
}

// RTF measures in twips, 1440 to the inch, so a column is 144 and a line of 12pt is 240. A stop at
// column 14 lies 4 columns from the margin and becomes 576, the one at 20 becomes 1440, and double
// spacing becomes 480.
TEST(RtfExport, WritesParagraphsWithTheirLayout) {
    // Each paragraph resets its layout and character settings with this prefix, so nothing set for
    // one carries over to the next and each expected line can be read by itself.
    const std::string plain = "\\pard\\plain\\f0\\fs24";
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
        // Picking the lines by their prefix leaves out the font table and page settings, which
        // SetsThePageAndItsRunningBlocks checks.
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
    const std::string rtf = exported(bytes, Format::Rtf);
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n", 0), 0u);
    EXPECT_NE(rtf.find("{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 Courier New;}}"), std::string::npos);
    EXPECT_NE(rtf.find("{\\info{\\title Title}}"), std::string::npos);
    // The first margins of the stream are the page's: 12 and 72 columns, 70 lines, 4 and 2.
    EXPECT_NE(rtf.find("\\paperw12240\\paperh16800\\margl1728\\margr1872\\margt960\\margb480\\deftab720"),
              std::string::npos)
        << rtf;
    EXPECT_NE(rtf.find("\\sectd\\headery480\\footery240\n"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("{\\header\n\\pard\\plain\\f0\\fs24\\ql Head\\par\n}\n"), std::string::npos) << rtf;
    // Text and page number are separate bold groups, and the field holds a 1 as the result to show
    // until the reader works out the number itself.
    EXPECT_NE(rtf.find("{\\footer\n\\pard\\plain\\f0\\fs24\\qc {\\b Page }{\\b {\\field{\\*\\fldinst { PAGE }}"
                       "{\\fldrslt {1}}}}\\par\n}\n"),
              std::string::npos)
        << rtf;
    // The closing brace of the document group must be the last thing in the file but for one line
    // end.
    EXPECT_EQ(rtf.substr(rtf.size() - 2), "}\n");
}

TEST(RtfExport, WidensThePaperForAWideText) {
    const std::string rtf =
        exported(stream({rec("DID", "8"), rec("RSM", "0", "0", "10", "100"), "x", rec("HNL"), rec("EOD")}), Format::Rtf);
    // A right margin at column 100 does not fit on 85 columns. The paper grows to 110, which is
    // 15840 twips, and leaves 10 columns or 1440 twips on the right, as many as on the left.
    EXPECT_NE(rtf.find("\\paperw15840\\paperh15840\\margl1440\\margr1440"), std::string::npos) << rtf;
}

// --- any bytes at all

bool validUtf8(const std::string &s) {
    // The lead byte tells how many continuation bytes have to follow: 0xE2 asks for two, and a
    // continuation byte in its place gives -1. Each of those that follow must have the form
    // 10xxxxxx.
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // The sign is tested first because -1 converted to size_t would wrap round in the sum. The
        // second half catches a sequence cut off by the end: a lone 0xC2 at the last position asks
        // for one byte more than there is.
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
        // Skips the character after a backslash, so an escaped brace or backslash is not counted.
        // For a control word this skips its first letter, which changes nothing.
        if (rtf[i] == '\\') {
            ++i;
        } else if (rtf[i] == '{') {
            ++depth;
        } else if (rtf[i] == '}') {
            if (--depth < 0) return false;
            // Once the outermost group is closed, at most one more byte may follow, the final line
            // end. A second group after the first fails here although its braces match.
            if (depth == 0 && i + 2 < rtf.size()) return false;
        }
    }
    return depth == 0;
}

// A blank of the text that a reader would collapse: a space after a space, or one that opens a
// line of the body (tags and comments take no room).
bool collapsesABlank(const std::string &html) {
    // No body counts as a failure, since the caller asserts that the result is false. The same
    // goes for a comment or a tag that is not closed.
    const std::size_t body = html.find("<body>\n");
    if (body == std::string::npos) return true;
    bool afterSpace = true;
    for (std::size_t i = body; i < html.size(); ++i) {
        // Comments are looked for before tags because their text may contain a ">", at which the
        // branch for tags would stop too early. Adding 2 moves to the last character of the end
        // mark, and the loop steps past it.
        if (html.compare(i, 4, "<!--") == 0) {
            i = html.find("-->", i);
            if (i == std::string::npos) return true;
            i += 2;
        } else if (html[i] == '<') {
            // Only an opening div or p starts a new line. Other tags leave afterSpace as it was,
            // so a space before a bold tag and another just inside it count as two in a row. The
            // blank in "<p " keeps longer tag names that begin with p from matching.
            if (html.compare(i, 4, "<div") == 0 || html.compare(i, 3, "<p ") == 0) afterSpace = true;
            i = html.find('>', i);
            if (i == std::string::npos) return true;
        } else if (html[i] == '\n') {
            afterSpace = true;
        } else {
            // A no-break space is no ' ' here, whether as an entity or as UTF-8, and so it ends a
            // run of spaces.
            if (html[i] == ' ' && afterSpace) return true;
            afterSpace = html[i] == ' ';
        }
    }
    return false;
}

// RC_ASSERT reports a failure by throwing to rapidcheck, which then looks for a smaller input that
// fails too, so this is to be called from within a property.
void checkExports(const std::string &bytes) {
    for (Format format : ztkf::exportFormats()) {
        std::string out;
        std::vector<std::string> warnings;
        RC_ASSERT(ztkf::exportStream(bytes, format, {}, out, warnings));
        // The number of warnings has to stay bounded however long and broken the input is.
        RC_ASSERT(warnings.size() <= 101u);
        // The archive formats are ZIP files; their parts are checked by their own tests.
        if (ztkf::isBinary(format)) {
            // These four bytes open the first entry of a ZIP file. The checks below are for text
            // and would not hold for compressed data, hence the continue.
            RC_ASSERT(out.rfind("PK\x03\x04", 0) == 0);
            continue;
        }
        RC_ASSERT(validUtf8(out));
        if (format == Format::Html) {
            // The size is tested first, as size() - 8 would wrap round for a shorter output and
            // make substr throw.
            RC_ASSERT(out.size() > 7 && out.substr(out.size() - 8) == "</html>\n");
            RC_ASSERT(!collapsesABlank(out));
        }
        if (format == Format::Rtf) RC_ASSERT(balancedGroups(out));
        // Nothing at all, or text that ends in one line end.
        if (format == Format::Markdown)
            RC_ASSERT(out.empty() || (out.back() == '\n' && (out.size() == 1 || out[out.size() - 2] != '\n')));
    }
}

// Such strings seldom hold a complete record, so this mostly exercises plain text and stray
// control bytes; the property after the table below builds real records.
RC_GTEST_PROP(ExportAnyBytes, NeverFail, (const std::string &bytes)) { checkExports(bytes); }

// The order carries no meaning: a code is drawn by its index, and one added here takes part
// without any other change.
constexpr const char *recordCodes[] = {
    "DID", "EOD", "HNL", "SNL", "SNP", "SOD", "HNP", "ECT", "HEX", "ITR", "IGR", "FIC", "PCD", "ERJ", "BRJ", "BUL",
    "EUL", "BBT", "EBT", "ITO", "ITF", "SPS", "EPS", "SBS", "EBS", "UCS", "NBR", "RSM", "STB", "NTB", "TBT", "SFL",
    "STP", "SBP", "PWV", "PDV", "SPF", "HF2", "HF1", "HFX", "PPN", "STM", "TAB", "RSP", "CTX", "AFR", "DTB", "XYZ"};

// Streams made of the records the reader knows, with parameters of any form, and text.
RC_GTEST_PROP(ExportAnyBytes, RecordsWithAnyParametersNeverFail, ()) {
    // Numbers run past 65535, beyond what sixteen bits hold. Beside them come pairs of hex digits,
    // negative numbers, an empty parameter and printable text, so a record also gets parameters of
    // the wrong kind and in any number.
    const auto param = rc::gen::oneOf(
        rc::gen::map(rc::gen::inRange(0, 70000), [](int v) { return std::to_string(v); }),
        rc::gen::element<std::string>("00", "80", "FF", "30", "03", "9D", "81", "", "-1", "-40000", "x"),
        rc::gen::container<std::string>(rc::gen::inRange<char>(0x20, 0x7F)));
    // Complete records, runs of arbitrary bytes, and lone pieces of the record framing are equally
    // likely. The last kind leaves records open or closes them early when the pieces are put
    // together.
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
    // The weights make lower-case words two in three. The long word of W can reach 89 characters,
    // more than any line the margins below allow, as the text then runs from right / 9 to right.
    const auto word = rc::gen::weightedOneOf<std::string>({
        {6, rc::gen::nonEmpty(rc::gen::container<std::string>(rc::gen::inRange<char>('a', 'z' + 1)))},
        {1, rc::gen::map(rc::gen::inRange(1, 90), [](int n) { return std::string(static_cast<std::size_t>(n), 'W'); })},
        {1, rc::gen::nonEmpty(rc::gen::container<std::string>(rc::gen::map(rc::gen::inRange(0x80, 0x100),
                                                                       [](int c) { return static_cast<char>(c); })))},
        {1, rc::gen::element<std::string>("4.50", "129.00", "-", "*", "\x01", "a\x7F", "\x1F~")},
    });
    // Words and runs of blanks together have 18 parts in 22, so records come often enough to
    // change the layout but leave real lines of text between them. For RSM the left margin is a
    // ninth of the right one, such as 8 and 80, so the two are never the wrong way round; 0 and 0
    // leaves no room at all and is meant to occur.
    const auto piece = rc::gen::weightedOneOf<std::string>({
        {12, word},
        {6, rc::gen::map(rc::gen::inRange(1, 6), [](int n) { return std::string(static_cast<std::size_t>(n), ' '); })},
        {2, rc::gen::element(rec("SNL"), rec("HNL"), rec("TAB"), rec("DTB"), rec("NBR"))},
        {1, rc::gen::element(rec("CTX", "0", "27", "25"), rec("AFR", "0", "60"), rec("BRJ"), rec("ERJ"), rec("BBT"),
                             rec("EBT"), rec("SNP"), rec("HNP"), rec("STM", "10", "15"), rec("RSP", "0", "4"))},
        {1, rc::gen::map(rc::gen::inRange(0, 90),
                         [](int right) { return rec("RSM", "0", "0", std::to_string(right / 9), std::to_string(right)); })},
    });
    // Each stream starts with a header that has a page number, so the page breaks drawn further on
    // also exercise the running blocks.
    std::string bytes = rec("DID", "8") + rec("HF2", "00", "0", "10", "75", "0", "02") + "Page " + rec("PPN") +
                        rec("HNL") + rec("HFX", "06", "04");
    // The star draws a value, which works only while rapidcheck runs a property; gen::exec in the
    // property below provides for that.
    for (const std::string &p : *rc::gen::container<std::vector<std::string>>(piece)) bytes += p;
    return bytes + rec("EOD");
}

// The exports' fast paths (whole records in the parser, text needing no decoding, layout in
// bytes for ASCII, lines found by jumps) against their byte-at-a-time references.
RC_GTEST_PROP(ExportFastPaths, WriteWhatTheReferencePathsWrite, ()) {
    // Four in five inputs are shaped like documents, because arbitrary bytes alone would rarely
    // reach the layout of whole lines and records.
    const std::string bytes = *rc::gen::weightedOneOf<std::string>(
        {{4, rc::gen::exec(documentLikeStream)}, {1, rc::gen::arbitrary<std::string>()}});
    for (Format format : ztkf::exportFormats()) {
        std::string fast, reference;
        std::vector<std::string> fastWarnings, referenceWarnings;
        // Made anew for each format, since referencePaths is set further down and would otherwise
        // stay set for the next format, whose two exports would then both take the reference path.
        ztkf::ExportOptions options;
        RC_ASSERT(ztkf::exportStream(bytes, format, options, fast, fastWarnings));
        options.referencePaths = true;
        RC_ASSERT(ztkf::exportStream(bytes, format, options, reference, referenceWarnings));
        RC_ASSERT(fast == reference);
        // The warnings have to agree as well, so a fast path that skips over bad input without
        // reporting it fails even when the output is the same.
        RC_ASSERT(fastWarnings == referenceWarnings);
    }
}

// Reflowing keeps every word, in order, and no line is longer than the width; a longer word is
// cut at the width.
RC_GTEST_PROP(TextReflow, KeepsTheWordsWithinTheWidth, ()) {
    const int width = *rc::gen::inRange(ztkf::MIN_WIDTH, 80);
    const auto word = rc::gen::nonEmpty(rc::gen::container<std::string>(rc::gen::inRange<char>('a', 'z' + 1)));
    const auto words = *rc::gen::nonEmpty(rc::gen::container<std::vector<std::string>>(word));
    // One end for each word: 0 is a blank, 1 a soft line end and 2 a hard one. The vector is made
    // with the size of words because the loop below reads both with the same index.
    const auto ends = *rc::gen::container<std::vector<int>>(words.size(), rc::gen::inRange(0, 3));
    // The text width is the distance between the margins, so 10 and 10 + width give lines of
    // exactly width columns.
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
        // Bytes can be compared with columns because the words are plain a to z.
        RC_ASSERT(line.size() <= static_cast<std::size_t>(width));
        // The added blank stands for the line end, so the last word of a line does not run into
        // the first of the next. Pieces of a cut word stay apart for the same reason.
        joined += line + " ";
    }
    std::istringstream in(joined);
    std::vector<std::string> found;
    for (std::string w; in >> w;) found.push_back(w);
    std::vector<std::string> expected;
    for (const std::string &w : words) {
        // A word of 45 letters at width 20 is expected as pieces of 20, 20 and 5, while a word
        // that fits gives itself as the only piece.
        for (std::size_t at = 0; at < w.size(); at += static_cast<std::size_t>(width))
            expected.push_back(w.substr(at, static_cast<std::size_t>(width)));
    }
    RC_ASSERT(found == expected);
}

}  // namespace
