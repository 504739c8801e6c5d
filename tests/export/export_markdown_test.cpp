// The Markdown export: the samples, escaping read back by pandoc, headings, emphasis, losses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "export/export.h"
#include "support/convert.h"
#include "support/stream_text.h"
#include "support/temp_dir.h"

namespace {

using ztk::test::rec;
using ztk::test::stream;
using ztkf::Format;
using ztkf::Loss;

// A stream with the records a conversion opens with, on margins 10 and 30.
std::string narrow(std::initializer_list<std::string> text) {
    // Every stream made here is framed the same way, so a case states just its own records. Its
    // column parameters are read against these margins: STM 10 14, for example, moves the text
    // four columns in from the left margin.
    return stream({rec("DID", "8"), rec("RSM", "0", "0", "10", "30"), stream(text), rec("EOD")});
}

// Both members are filled through references that exportMarkdown hands to the sink and the
// exporter, so the object has to outlive the two of them.
struct Exported {
    std::string markdown;
    ztkf::ExportReport report;
};

Exported exportMarkdown(const std::string &bytes) {
    Exported e;
    {
        // The inner block ends the exporter and then the sink before the report is checked and the
        // result returned, so neither still refers to the members when the caller gets them.
        ztkf::StringSink sink(e.markdown);
        ztkf::Exporter exporter(Format::Markdown, {}, sink, e.report);
        exporter.feed(bytes);
        // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and
        // so cannot stand in a function that returns one. On failure the reason from the report is
        // printed and the text gathered so far is still returned.
        EXPECT_TRUE(exporter.finish()) << e.report.failure;
    }
    // Compared with an empty list rather than asked for its size, so that a failure prints the
    // warnings themselves. Each case in this suite thereby also demands an export without
    // warnings.
    EXPECT_EQ(e.report.warnings, std::vector<std::string>{});
    return e;
}

std::string sampleStream(const std::string &name) {
    // The path starts from the source directory given to the build, so the test finds the samples
    // from any working directory.
    const std::string document = ztk::test::readFileBytes(std::string(ZTK_SOURCE_DIR) + "/samples/" + name);
    return ztk::test::convert(document).output;
}

// Every kind of loss: those given are expected, all others none.
void expectLosses(const ztkf::LossCounts &losses, const std::map<Loss, uint64_t> &expected) {
    // Walking every kind, and not just the expected ones, makes a loss that is counted by mistake
    // fail the test. The cast needs the enumerators to run from 0 to LOSS_KINDS - 1 without gaps.
    for (std::size_t k = 0; k < ztkf::LOSS_KINDS; ++k) {
        const Loss kind = static_cast<Loss>(k);
        const auto it = expected.find(kind);
        EXPECT_EQ(losses.of(kind), it == expected.end() ? 0u : it->second) << ztkf::lossName(kind);
    }
}

// --- pandoc, to read the Markdown back

bool pandocInstalled() {
    // Without a PATH the list is empty, the loop below does not run and pandoc counts as not
    // installed.
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    // An empty entry, as between the colons of "/bin::/usr/bin", stands for the current directory,
    // which is why it becomes "." before the name is added.
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (::access(((dir.empty() ? "." : dir) + "/pandoc").c_str(), X_OK) == 0) return true;
    return false;
}

// pandoc's reading of the Markdown as CommonMark, written as to ("plain", "html").
std::string pandoc(const std::string &markdown, const std::string &to) {
    // Each call has a directory of its own, so input, output and error text of one case cannot be
    // mixed up with those of another.
    ztk::test::TempDir dir;
    dir.write("in.md", markdown);
    // --wrap=none keeps pandoc from folding lines at a width of its own, and turns a soft line end
    // into a blank; the expected strings rely on both. The time limit and the empty standard input
    // keep a stuck pandoc from holding up the whole run.
    const std::string command = "timeout 60 pandoc -f commonmark -t " + to + " --wrap=none '" + dir.file("in.md") +
                                "' >'" + dir.file("out") + "' 2>'" + dir.file("errors") + "' </dev/null";
    // A time-out gives a non-zero status too, so it fails here. The error file is read just when
    // the check fails.
    EXPECT_EQ(std::system(command.c_str()), 0) << dir.read("errors");
    return dir.read("out");
}

// Runs of blanks made one and none at either end: CommonMark collapses them, and a tab step is
// one blank in Markdown. Line ends stay, so that a hard break would show.
std::string blanksMadeOne(const std::string &text) {
    std::string out;
    for (char c : text) {
        // Drops a blank at the start of the text, after another blank and at the start of a line.
        // So at most one blank ever stands at the end of out, and a single pop_back is enough
        // below.
        if (c == ' ' && (out.empty() || out.back() == ' ' || out.back() == '\n')) continue;
        // Takes back the blank kept before a line end: "a  ", a line end and " b  " become "a", a
        // line end and "b".
        if (c == '\n' && !out.empty() && out.back() == ' ') out.pop_back();
        out += c;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    return out;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and let the test go on. The loop that runs once makes it a single
// statement that takes a semicolon.
#define REQUIRE_PANDOC()                                                                              \
    do {                                                                                              \
        if (!pandocInstalled()) GTEST_SKIP() << "pandoc is not installed: the Markdown is not read back"; \
    } while (0)

// --- the samples

const char *const LETTER_MARKDOWN =
    "ACME WIDGETS LTD\n\n"
    "14 Harbour Road, Portsmouth\n\n"
    "Mr J. Smith\n\n"
    "22 Elm Street\n\n"
    "Southsea\n\n"
    "Dear Mr Smith,\n\n"
    "Thank you for your letter of 3 March asking about our range\n"
    "of garden widgets. I am pleased to enclose our new price list,\n"
    "which you will find on the next page.\n\n"
    "Please note that **all prices now include delivery**, and that\n"
    "orders placed before the end of the month earn a discount of\n"
    "ten per cent.\n\n"
    "Yours sincerely,\n\n"
    "A. Jones\n\n"
    "Sales Manager\n\n"
    "Enclosure: spring price list\n";

// The blanks typed between the first two columns stay in the Markdown as they are, while the step
// to the decimal column is one blank, as in "GW-S 4.50". SamplesRenderAsParagraphsAndAHeading
// feeds this same constant to pandoc.
const char *const PRICE_LIST_MARKDOWN =
    "# SPRING PRICE LIST\n\n"
    "Item                          Code\n\n"
    "Garden widget, small          GW-S 4.50\n\n"
    "Garden widget, large          GW-L 12.95\n\n"
    "Widget stand                  WS-1 129.00\n\n"
    "Spare springs (box of 10)     SP-10 0.75\n\n"
    "All prices include delivery to any address on the mainland.\n"
    "Orders of more than ten items are sent by carrier.\n";

TEST(MarkdownExport, WritesTheLetter) {
    const Exported e = exportMarkdown(sampleStream("letter.wrd"));
    EXPECT_EQ(e.markdown, LETTER_MARKDOWN);
    // The two centred lines, the footer, the page break, the first-line tab that is dropped
    // with the indent it made, and the underlined words.
    expectLosses(e.report.losses, {{Loss::Alignment, 2},
                                   {Loss::RunningBlock, 1},
                                   {Loss::PageBreak, 1},
                                   {Loss::TabStop, 1},
                                   {Loss::Indent, 1},
                                   {Loss::Underline, 1}});
}

TEST(MarkdownExport, WritesThePriceList) {
    const Exported e = exportMarkdown(sampleStream("price-list.wrd"));
    EXPECT_EQ(e.markdown, PRICE_LIST_MARKDOWN);
    // Four decimal tabs and the tab that opens the last paragraph, its indent, header and
    // footer once each, the underlined column heads. The centred bold title is a heading.
    expectLosses(e.report.losses,
                 {{Loss::TabStop, 5}, {Loss::Indent, 1}, {Loss::RunningBlock, 2}, {Loss::Underline, 1}});
}

// Reads the expected constants and not a fresh export. The two tests above tie those constants to
// the exporter, so a change to a sample's Markdown has to satisfy both the exact text and this
// reading of it.
TEST(MarkdownExport, SamplesRenderAsParagraphsAndAHeading) {
    REQUIRE_PANDOC();
    const std::string letter = pandoc(LETTER_MARKDOWN, "html");
    EXPECT_NE(letter.find("<p>Please note that <strong>all prices now include delivery</strong>, and that"),
              std::string::npos)
        << letter;
    // The letter's centred lines are not headings but plain paragraphs, which is why they count as
    // lost alignment in WritesTheLetter.
    EXPECT_EQ(letter.find("<h1>"), std::string::npos) << letter;
    const std::string list = pandoc(PRICE_LIST_MARKDOWN, "html");
    EXPECT_NE(list.find("<h1>SPRING PRICE LIST</h1>"), std::string::npos) << list;
    // The five blanks in front of SP-10 have become one: HTML readers see the columns of the list
    // as running text.
    EXPECT_NE(list.find("<p>Spare springs (box of 10) SP-10 0.75</p>"), std::string::npos) << list;
}

// --- escaping: the text of each case is one line of a paragraph of its own, or two

struct EscapeCase {
    // Shown by SCOPED_TRACE when a case fails, since all cases run inside one test.
    const char *name;
    std::vector<std::string> lines;  // joined by soft line ends, in CP437
    std::string markdown;
};

// Shared by the exact comparison and the pandoc reading, so a new case is checked both ways at
// once. Characters that matter anywhere, such as # * _ ` [ ] and \, are escaped wherever they
// stand. Those that matter at the start of a line, such as - + > and =, are escaped there and left
// alone further on: "GW-S - 4.50" stays as typed.
const std::vector<EscapeCase> &escapeCases() {
    // For a list number the backslash goes before the dot or parenthesis, as CommonMark lets a
    // backslash escape punctuation but not digits. One backslash is enough for a row of = or -,
    // since the row is then no longer unbroken. An ampersand is escaped where an entity could
    // begin, so "A & B &" is untouched. The literals with \xFF are split because the letters a and
    // b after it would be taken as further hex digits.
    static const std::vector<EscapeCase> cases = {
        {"hash at line start", {"# not a heading"}, "\\# not a heading\n"},
        {"hashes mid-line", {"order #12 #"}, "order \\#12 \\#\n"},
        {"dash at line start", {"- not a list"}, "\\- not a list\n"},
        {"dash mid-line", {"GW-S - 4.50"}, "GW-S - 4.50\n"},
        {"plus at line start", {"+ not a list"}, "\\+ not a list\n"},
        {"asterisks", {"* a *b* 2*3"}, "\\* a \\*b\\* 2\\*3\n"},
        {"underscores", {"_a_ snake_case __b__"}, "\\_a\\_ snake\\_case \\_\\_b\\_\\_\n"},
        {"ordered list marker with a dot", {"1. not a list"}, "1\\. not a list\n"},
        {"ordered list marker with a parenthesis", {"12) not a list"}, "12\\) not a list\n"},
        {"a year that ends a sentence", {"2024. A year"}, "2024\\. A year\n"},
        {"a number mid-line", {"costs 4.50 (net) 1) 2."}, "costs 4.50 (net) 1) 2.\n"},
        {"block quote", {"> not a quote"}, "\\> not a quote\n"},
        {"greater-than mid-line", {"a > b"}, "a > b\n"},
        {"setext underline of equals", {"Title", "====="}, "Title\n\\=====\n"},
        {"setext underline of dashes", {"Title", "-----"}, "Title\n\\-----\n"},
        {"thematic break of dashes", {"---"}, "\\---\n"},
        {"thematic break of asterisks", {"***"}, "\\*\\*\\*\n"},
        {"thematic break of underscores", {"___"}, "\\_\\_\\_\n"},
        {"list marker on a later line", {"one", "- two", "1. three"}, "one\n\\- two\n1\\. three\n"},
        {"backtick fence", {"```code"}, "\\`\\`\\`code\n"},
        {"tilde fence", {"~~~code ~~x~~"}, "\\~\\~\\~code \\~\\~x\\~\\~\n"},
        {"code span", {"a `b` c"}, "a \\`b\\` c\n"},
        {"blanks that would indent code", {"    four blanks"}, "four blanks\n"},
        {"HTML block", {"<div>html</div>"}, "\\<div>html\\</div>\n"},
        {"inline HTML", {"a <b>bold</b> c"}, "a \\<b>bold\\</b> c\n"},
        {"autolink", {"<http://example.com>"}, "\\<http://example.com>\n"},
        {"link", {"[link](http://x)"}, "\\[link\\](http://x)\n"},
        {"link reference definition", {"[ref]: /url"}, "\\[ref\\]: /url\n"},
        {"image", {"![img](x.png)"}, "!\\[img\\](x.png)\n"},
        {"entities", {"&amp; &#65; &copy"}, "\\&amp; \\&\\#65; \\&copy\n"},
        {"a lone ampersand", {"A & B &"}, "A & B &\n"},
        {"backslashes", {"a\\b \\* \\"}, "a\\\\b \\\\\\* \\\\\n"},
        {"backslash at a line end", {"end\\", "next"}, "end\\\\\nnext\n"},
        {"pipes", {"a|b | c"}, "a\\|b \\| c\n"},
        {"two blanks at a line end", {"one  ", "two"}, "one\ntwo\n"},
        {"blanks at the start of a later line", {"one", "      two"}, "one\ntwo\n"},
        {"non-breaking spaces", {"\xFF" "a\xFF" "b"}, "\xC2\xA0" "a\xC2\xA0" "b\n"},
        {"brackets and braces", {"{x} (y) [z]"}, "{x} (y) \\[z\\]\n"},
        {"other punctuation", {"\"q\" 'a' $1 %2 ^3 @4 ,;:?!/"}, "\"q\" 'a' $1 %2 ^3 @4 ,;:?!/\n"},
    };
    return cases;
}

std::string paragraphOf(const std::vector<std::string> &lines) {
    std::string text;
    // A soft line end follows each line but the last, which gets the hard one that closes the
    // paragraph. So "Title" and "=====" reach the exporter as one paragraph, the form in which the
    // second line could turn the first into a heading.
    for (std::size_t k = 0; k < lines.size(); ++k) text += lines[k] + (k + 1 < lines.size() ? rec("SNL") : rec("HNL"));
    return narrow({text});
}

// What pandoc should give back: the lines joined by one blank, as CP437 turned UTF-8.
std::string plainOf(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) {
        // Joined by a blank because that is what pandoc makes of a soft line end under
        // --wrap=none.
        if (!text.empty()) text += ' ';
        // 0xFF, the no-break space of CP437, is the one byte above ASCII that the cases use. A
        // case with another such byte needs its UTF-8 form added here, or the comparison fails on
        // a raw byte.
        for (char c : line) text += c == '\xFF' ? std::string("\xC2\xA0") : std::string(1, c);
    }
    return blanksMadeOne(text);
}

TEST(MarkdownExport, EscapesWhatCommonMarkWouldRead) {
    for (const EscapeCase &c : escapeCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exportMarkdown(paragraphOf(c.lines)).markdown, c.markdown);
    }
}

// The exact strings show what is escaped; this shows that the escaping suffices, as any character
// still read as markup would be missing from the plain text or change it.
TEST(MarkdownExport, EscapedTextReadsBackAsTyped) {
    REQUIRE_PANDOC();
    for (const EscapeCase &c : escapeCases()) {
        SCOPED_TRACE(c.name);
        const std::string markdown = exportMarkdown(paragraphOf(c.lines)).markdown;
        // Line ends survive blanksMadeOne and plainOf puts none in, so a hard break shows up as a
        // difference. That is how the cases with a backslash or two blanks at a line end would
        // fail if they were written out unchanged.
        EXPECT_EQ(blanksMadeOne(pandoc(markdown, "plain")), plainOf(c.lines)) << markdown;
    }
}

// --- headings and emphasis, with what pandoc makes of them

struct MarkupCase {
    const char *name;
    std::string stream;
    std::string markdown;
    std::string html;  // pandoc's HTML for the Markdown, line ends as pandoc writes them
    // Kinds that are not listed must be zero, so an empty map means that nothing at all was lost.
    std::map<Loss, uint64_t> losses;
};

// The HNL comes after ECT, so each call is a complete paragraph; bold and italic below add no line
// end and need one from the case.
std::string centred(const std::string &text) { return rec("CTX", "0", "10", "8") + text + rec("ECT") + rec("HNL"); }
// These two can be nested but not overlapped. A case in which italic outlives bold has to spell
// out its records.
std::string bold(const std::string &text) { return rec("BBT") + text + rec("EBT"); }
std::string italic(const std::string &text) { return rec("ITO") + text + rec("ITF"); }

// A heading needs a paragraph of one line that is centred and bold throughout. It then carries
// both properties itself: no alignment is counted as lost and no bold markers are written. Take
// away either condition, or add a second line, and the text becomes a paragraph; those that were
// centred then lose their alignment.
const std::vector<MarkupCase> &headingCases() {
    // A list number stays bare after "# " because no list can begin there, but # is still escaped:
    // one at the end after a blank would be taken as the closing mark of the heading and vanish.
    static const std::vector<MarkupCase> cases = {
        {"the first bold centred line is the title, the later ones sections",
         narrow({centred(bold("Title")), "text", rec("HNL"), centred(bold("Part one")), centred(bold("Part two"))}),
         "# Title\n\ntext\n\n## Part one\n\n## Part two\n",
         "<h1>Title</h1>\n<p>text</p>\n<h2>Part one</h2>\n<h2>Part two</h2>\n",
         {}},
        {"blanks around the bold are not text", narrow({centred("  " + bold("Title") + " ")}), "# Title\n",
         "<h1>Title</h1>\n", {}},
        {"italic within a heading", narrow({centred(bold("A " + italic("big") + " day"))}), "# A *big* day\n",
         "<h1>A <em>big</em> day</h1>\n", {}},
        {"hashes in a heading", narrow({centred(bold("C# #1 #"))}), "# C\\# \\#1 \\#\n",
         "<h1>C# #1 #</h1>\n", {}},
        {"a list marker in a heading is text", narrow({centred(bold("1. Intro"))}), "# 1. Intro\n",
         "<h1>1. Intro</h1>\n", {}},
        {"centred but not bold", narrow({centred("Title")}), "Title\n", "<p>Title</p>\n", {{Loss::Alignment, 1}}},
        {"centred and only partly bold", narrow({centred(bold("Big") + " title")}), "**Big** title\n",
         "<p><strong>Big</strong> title</p>\n", {{Loss::Alignment, 1}}},
        {"bold but not centred", narrow({bold("Title"), rec("HNL")}), "**Title**\n", "<p><strong>Title</strong></p>\n", {}},
        {"two centred bold lines", narrow({rec("CTX", "0", "10", "3"), bold("one"), rec("SNL"), bold("two"), rec("ECT"), rec("HNL")}),
         "**one\ntwo**\n", "<p><strong>one two</strong></p>\n", {{Loss::Alignment, 1}}},
    };
    return cases;
}

// CommonMark lets ** open or close depending on the characters on both sides. Between a letter and
// "(" it cannot open, so x, bold "(a)" and y come out as "x(a)y" with one Bold loss, whereas after
// a blank the same "(a)" keeps its markers. Text is never dropped with its markers, and markers
// that would be read as literal asterisks are not written.
const std::vector<MarkupCase> &emphasisCases() {
    // Blanks move outside the markers, since a marker next to a blank on its inner side neither
    // opens nor closes; bold that holds nothing but blanks thus leaves no markers and counts no
    // loss. Where italic begins inside bold and ends after it, the two cannot nest, so bold is
    // kept and italic is the one counted as lost.
    static const std::vector<MarkupCase> cases = {
        {"bold and italic words", narrow({bold("bold"), " and ", italic("italic"), rec("HNL")}), "**bold** and *italic*\n",
         "<p><strong>bold</strong> and <em>italic</em></p>\n", {}},
        {"blanks at the ends go outside the markers", narrow({"a", bold(" b "), "c", rec("HNL")}), "a **b** c\n",
         "<p>a <strong>b</strong> c</p>\n", {}},
        {"across a soft line end", narrow({bold("one"), rec("SNL"), bold("two"), rec("HNL")}), "**one\ntwo**\n",
         "<p><strong>one two</strong></p>\n", {}},
        {"ending at a line end", narrow({bold("one "), rec("SNL"), "two", rec("HNL")}), "**one**\ntwo\n",
         "<p><strong>one</strong> two</p>\n", {}},
        {"before punctuation", narrow({bold("bold"), ", then", rec("HNL")}), "**bold**, then\n",
         "<p><strong>bold</strong>, then</p>\n", {}},
        {"inside a word", narrow({"un", bold("bold"), "ed", rec("HNL")}), "un**bold**ed\n",
         "<p>un<strong>bold</strong>ed</p>\n", {}},
        {"punctuation that opens and closes it, after a blank", narrow({"see ", bold("(a)"), " now", rec("HNL")}),
         "see **(a)** now\n", "<p>see <strong>(a)</strong> now</p>\n", {}},
        {"punctuation inside a word cannot open", narrow({"x", bold("(a)"), "y", rec("HNL")}), "x(a)y\n",
         "<p>x(a)y</p>\n", {{Loss::Bold, 1}}},
        {"a word before closing punctuation cannot close", narrow({bold("a."), "b", rec("HNL")}), "a.b\n",
         "<p>a.b</p>\n", {{Loss::Bold, 1}}},
        {"an escaped character in the markers", narrow({"a ", bold("*"), " b", rec("HNL")}), "a **\\*** b\n",
         "<p>a <strong>*</strong> b</p>\n", {}},
        {"italic inside bold", narrow({bold("a " + italic("b") + " c"), rec("HNL")}), "**a *b* c**\n",
         "<p><strong>a <em>b</em> c</strong></p>\n", {}},
        {"bold and italic together", narrow({rec("BBT"), rec("ITO"), "both", rec("ITF"), rec("EBT"), rec("HNL")}),
         "***both***\n", "<p><em><strong>both</strong></em></p>\n", {}},
        {"italic to the end of bold", narrow({bold("a " + italic("b")), rec("HNL")}), "**a *b***\n",
         "<p><strong>a <em>b</em></strong></p>\n", {}},
        {"bold from the start of italic", narrow({rec("ITO"), bold("a"), " b", rec("ITF"), rec("HNL")}), "***a** b*\n",
         "<p><em><strong>a</strong> b</em></p>\n", {}},
        {"italic straight after bold", narrow({bold("a"), italic("b"), rec("HNL")}), "**a**b\n",
         "<p><strong>a</strong>b</p>\n", {{Loss::Italic, 1}}},
        {"italic across the end of bold",
         narrow({rec("BBT"), "a ", rec("ITO"), "b", rec("EBT"), " c", rec("ITF"), rec("HNL")}), "**a b** c\n",
         "<p><strong>a b</strong> c</p>\n", {{Loss::Italic, 1}}},
        {"bold blanks", narrow({"a", bold("   "), "b", rec("HNL")}), "a   b\n", "<p>a b</p>\n", {}},
        {"non-breaking spaces stay outside", narrow({bold("\xFFx\xFF"), rec("HNL")}), "\xC2\xA0**x**\xC2\xA0\n",
         "<p>\xC2\xA0<strong>x</strong>\xC2\xA0</p>\n", {}},
        {"underline, superscript and subscript are plain text",
         narrow({rec("BUL"), "u", rec("EUL"), " x", rec("SPS"), "2", rec("EPS"), " H", rec("SBS"), "2", rec("EBS"), "O",
                 rec("HNL")}),
         "u x2 H2O\n", "<p>u x2 H2O</p>\n",
         {{Loss::Underline, 1}, {Loss::Superscript, 1}, {Loss::Subscript, 1}}},
    };
    return cases;
}

// Needs no pandoc, so the exact Markdown and the losses are checked on every machine. The html
// member is not looked at here.
void expectMarkdown(const std::vector<MarkupCase> &cases) {
    for (const MarkupCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Exported e = exportMarkdown(c.stream);
        EXPECT_EQ(e.markdown, c.markdown);
        expectLosses(e.report.losses, c.losses);
    }
}

// Starts pandoc once for each case, so the calling test must have passed REQUIRE_PANDOC first. It
// exports the stream again rather than using the expected Markdown, which makes its result
// independent of that string.
void expectPandocHtml(const std::vector<MarkupCase> &cases) {
    for (const MarkupCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pandoc(exportMarkdown(c.stream).markdown, "html"), c.html);
    }
}

TEST(MarkdownExport, MakesHeadingsOfBoldCentredLines) { expectMarkdown(headingCases()); }

TEST(MarkdownExport, HeadingsReadBackAsHeadings) {
    REQUIRE_PANDOC();
    expectPandocHtml(headingCases());
}

TEST(MarkdownExport, MarksEmphasisWhereCommonMarkCanOpenAndCloseIt) { expectMarkdown(emphasisCases()); }

TEST(MarkdownExport, EmphasisReadsBackAsMarked) {
    REQUIRE_PANDOC();
    expectPandocHtml(emphasisCases());
}

// --- layout that Markdown has no room for

TEST(MarkdownExport, CountsTheLayoutItDrops) {
    // The text of both blocks must not turn up in the Markdown. The case that uses them has two
    // page breaks, yet counts two running blocks: one header and one footer, not one for each
    // page.
    const std::string header = stream({rec("HF2", "00", "0", "10", "30", "1", "02"), "Head", rec("HNL"), rec("HFX", "06", "04")});
    const std::string footer = stream({rec("HF1", "02", "0", "10", "30", "0", "64"), "Page ", rec("PPN"), rec("HNL"),
                                       rec("HFX", "06", "06")});
    // The html strings are empty because these cases go to expectMarkdown alone. Tab steps count
    // one by one, so a, b and c with one step and then two give "a b  c" and three losses. Four
    // typed blanks before a decimal tab shrink to one blank and count as one loss, that of the
    // tab. Surplus empty paragraphs are not a loss, as a blank line between paragraphs is all that
    // Markdown can say.
    const std::vector<MarkupCase> cases = {
        {"tab steps are one blank each", narrow({"a", rec("TAB"), "b", rec("TAB"), rec("TAB"), "c", rec("HNL")}),
         "a b  c\n", "", {{Loss::TabStop, 3}}},
        {"a decimal tab's blanks are one", narrow({"Total    ", rec("DTB"), "4.50", rec("HNL")}), "Total 4.50\n", "",
         {{Loss::TabStop, 1}}},
        {"flush right and justified",
         narrow({rec("AFR", "10", "30", "5"), "right", rec("HNL"), rec("BRJ"), "even", rec("HNL")}), "right\n\neven\n",
         "", {{Loss::Alignment, 2}}},
        {"a temporary margin", narrow({rec("STM", "10", "14"), "in", rec("HNL"), "out", rec("HNL")}), "in\n\nout\n", "",
         {{Loss::Indent, 1}}},
        {"blanks that open a paragraph", narrow({"   in", rec("HNL")}), "in\n", "", {{Loss::Indent, 1}}},
        {"double spacing", narrow({rec("RSP", "2", "4"), "a", rec("HNL"), rec("RSP", "4", "2"), "b", rec("HNL")}),
         "a\n\nb\n", "", {{Loss::LineSpacing, 1}}},
        {"running blocks once each, whatever the pages",
         narrow({header, footer, "one", rec("HNL"), rec("HNP"), "two", rec("HNL"), rec("HNP"), "three", rec("HNL")}),
         "one\n\ntwo\n\nthree\n", "", {{Loss::RunningBlock, 2}, {Loss::PageBreak, 2}}},
        {"a paragraph goes on across a page break", narrow({"one ", rec("HNP"), "two", rec("HNL")}), "one\ntwo\n", "",
         {{Loss::PageBreak, 1}}},
        {"empty paragraphs only separate", narrow({rec("HNL"), "a", rec("HNL"), rec("HNL"), rec("HNL"), "b", rec("HNL")}),
         "a\n\nb\n", "", {}},
        {"placeholders are escaped text",
         narrow({rec("IGR", "chart_1"), " ", rec("PCD", "27", "15"), rec("HNL")}),
         "\\[graph: chart\\_1\\] \\[printer codes: 27 15\\]\n", "", {{Loss::Graph, 1}, {Loss::PrinterCodes, 1}}},
        {"no text at all", narrow({rec("HNL"), rec("HNL")}), "", "", {}},
    };
    expectMarkdown(cases);
}

}  // namespace
